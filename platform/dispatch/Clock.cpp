#include "platform/dispatch/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace platform::dispatch {

namespace {

std::shared_ptr<Clock>& installedClock() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<Clock>& clock = *new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return clock;
}

std::mutex& clockMutex() {
    static std::mutex mutex;
    return mutex;
}

// Raw pointer mirror for the hot path; the shared_ptr above keeps it alive.
std::atomic<Clock*> fastClock{nullptr};

}  // namespace

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Clock& Clock::current() {
    Clock* clock = fastClock.load(std::memory_order_acquire);
    if (clock) return *clock;
    std::lock_guard lock(clockMutex());
    clock = installedClock().get();
    fastClock.store(clock, std::memory_order_release);
    return *clock;
}

std::shared_ptr<Clock> Clock::currentShared() {
    std::lock_guard lock(clockMutex());
    return installedClock();
}

void Clock::install(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex());
    // Keep the previous clock alive: another thread may still hold a reference from current().
    // Never destroyed: objects that go at exit may still use it.
    static std::vector<std::shared_ptr<Clock>>& retired = *new std::vector<std::shared_ptr<Clock>>();
    retired.push_back(installedClock());
    installedClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    fastClock.store(installedClock().get(), std::memory_order_release);
}

}  // namespace platform::dispatch
