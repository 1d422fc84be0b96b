/*
 * Tells whether a default route exists by reading the kernel's routing table, and posts a callback
 * to the main queue when that answer changes. Polling, starting and overriding all pass through
 * update(), which probes, compares with last_ and picks the callback. mutex_ guards the shared
 * fields but is let go before the file is read, a callback posted or the timer invalidated.
 */
#include "platform/net/Reachability.h"

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::net {

// The line "eth0 00000000 0101A8C0 0003" gives true; lines with fewer than four fields are
// skipped, and empty text gives false.
bool hasDefaultRoute(const std::string& procNetRoute) {
    std::istringstream lines(procNetRoute);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags;
        if (!(fields >> interface >> destination >> gateway >> flags)) continue;
        // A malformed field reads as no flags rather than throwing.
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        const bool up = flagBits & 0x1;
        if (destination == "00000000" && up && interface != "lo") return true;
    }
    return false;
}

Reachability& Reachability::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static Reachability& reachability = *new Reachability();
    return reachability;
}

bool Reachability::probe() const {
    {
        std::lock_guard lock(mutex_);
        if (override_) return *override_;
    }
    std::ifstream file("/proc/net/route");
    if (!file) return true;  // no routing table to read: assume the network is there
    std::stringstream content;
    content << file.rdbuf();
    return hasDefaultRoute(content.str());
}

bool Reachability::isReachable() const { return probe(); }

void Reachability::setWhenReachable(Callback callback) {
    std::lock_guard lock(mutex_);
    whenReachable_ = std::move(callback);
}

void Reachability::setWhenUnreachable(Callback callback) {
    std::lock_guard lock(mutex_);
    whenUnreachable_ = std::move(callback);
}

// probe() takes mutex_ itself, so it must run before the lock here. After a stop last_ is empty
// and equals neither answer, so the next update announces.
void Reachability::update(bool announceAlways) {
    const bool reachable = probe();
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        if (!announceAlways && last_ == reachable) return;
        last_ = reachable;
        callback = reachable ? whenReachable_ : whenUnreachable_;
    }
    if (callback) dispatch::Queue::main().async(std::move(callback));
}

// Stopping first keeps a repeated start from leaving two timers running.
void Reachability::startNotifier() {
    stopNotifier();
    update(true);
    auto timer = dispatch::Timer::scheduled(PollInterval, true, [this](dispatch::Timer&) { update(false); });
    std::lock_guard lock(mutex_);
    timer_ = std::move(timer);
}

void Reachability::stopNotifier() {
    std::shared_ptr<dispatch::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer.swap(timer_);
        last_.reset();
    }
    if (timer) timer->invalidate();
}

// While the notifier runs, a changed answer is announced now instead of at the next poll, up to 2
// seconds later.
void Reachability::setOverride(std::optional<bool> reachable) {
    bool running;
    {
        std::lock_guard lock(mutex_);
        override_ = reachable;
        running = timer_ != nullptr;
    }
    if (running) update(false);
}

}  // namespace platform::net
