/*
 * Runs posted tasks and timers one at a time on the thread that drives the loop. Other threads add
 * work under the mutex and signal a condition variable; due timers move to the back of the ready
 * list, so both kinds leave through runOne(). Three drivers build on runUntilIdle(): run() for a
 * host, runUntil() for a predicate, and advance() for a manual clock. Tasks run without the lock
 * held, so they may post, schedule or cancel.
 */
#include "platform/dispatch/RunLoop.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ManualClock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform::dispatch {

namespace {
// Dynamic initialisation runs on the process's initial thread, before main().
const std::thread::id initialThread = std::this_thread::get_id();
}  // namespace

RunLoop::RunLoop() : owner_(initialThread) {}

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop();  // never destroyed: worker threads may post at exit
    return *loop;
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
    }
    wake_.notify_all();
}

RunLoop::TimerId RunLoop::scheduleAt(double fireDate, Task task) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // The id breaks ties, so timers with equal fire dates run in the order they were
        // scheduled. timerDates_ maps the id back to this key for cancel(), so both maps must
        // change together. Ids start at 1, leaving 0 free to mean no timer.
        timers_.emplace(std::make_pair(fireDate, id), std::move(task));
        timerDates_.emplace(id, fireDate);
    }
    wake_.notify_all();
    return id;
}

bool RunLoop::cancel(TimerId id) {
    Task dropped;  // destroyed outside the lock: it may own objects whose destructors post
    std::lock_guard lock(mutex_);
    // An id is known only while its timer is pending. Once moved to the ready list the task can no
    // longer be cancelled, and this returns false.
    auto it = timerDates_.find(id);
    if (it == timerDates_.end()) return false;
    auto node = timers_.find({it->second, id});
    if (node != timers_.end()) {
        dropped = std::move(node->second);
        timers_.erase(node);
    }
    timerDates_.erase(it);
    return true;
}

std::size_t RunLoop::scheduledCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

bool RunLoop::nextFireDate(double& fireDate) const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return false;
    fireDate = timers_.begin()->first.first;
    return true;
}

bool RunLoop::isCurrentThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

void RunLoop::bindToCurrentThread() { owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }

bool RunLoop::moveDueTimersLocked(double now) {
    bool moved = false;
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        auto node = timers_.begin();
        timerDates_.erase(node->first.second);
        ready_.push_back(std::move(node->second));
        timers_.erase(node);
        moved = true;
    }
    return moved;
}

bool RunLoop::runOne() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        // Checked before each task, so a timer falling due during a long run joins the ready list
        // without waiting for it to empty.
        moveDueTimersLocked(Clock::current().now());
        if (ready_.empty()) return false;
        task = std::move(ready_.front());
        ready_.pop_front();
    }
    task();
    return true;
}

std::size_t RunLoop::runUntilIdle() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

void RunLoop::advance(double seconds) {
    auto* clock = dynamic_cast<ManualClock*>(&Clock::current());
    if (!clock) {
        std::fprintf(stderr, "RunLoop::advance needs a ManualClock installed\n");
        std::abort();
    }
    const double target = clock->now() + seconds;
    for (;;) {
        runUntilIdle();
        double next = 0;
        if (!nextFireDate(next) || next > target) break;
        // Stops at each fire date, so a handler sees its own due time: from 100, advance(5) with
        // timers at 102 and 104 sets the clock to 102, 104 and then 105. Timers scheduled on the
        // way run too if due by the target.
        if (next > clock->now()) clock->set(next);
    }
    clock->set(target);
    runUntilIdle();
}

void RunLoop::waitForWork(std::unique_lock<std::mutex>& lock, double maxRealSeconds) {
    if (!ready_.empty() || stopped_ || woken_) return;
    double wait = maxRealSeconds;
    Clock& clock = Clock::current();
    // A manual clock does not follow real time, so its timers must not shorten the sleep.
    if (!clock.isManual() && !timers_.empty()) {
        wait = std::min(wait, std::max(0.0, timers_.begin()->first.first - clock.now()));
    }
    if (wait <= 0) return;
    // An infinite duration cannot be converted to the clock's integer ticks, so it takes the
    // untimed wait.
    if (wait == std::numeric_limits<double>::infinity()) {
        wake_.wait(lock);
        return;
    }
    wake_.wait_for(lock, std::chrono::duration<double>(wait));
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double realTimeout) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(realTimeout));
    {
        std::lock_guard lock(mutex_);
        ++predicateWaiters_;
    }
    // From here a wake-up is kept until the next wait, so one that comes while the predicate
    // is looked at is not lost.
    const auto result = [&] {
        for (;;) {
            runUntilIdle();
            // Tested before the deadline, so even a zero timeout runs ready work and looks once.
            if (predicate()) return true;
            const auto now = Steady::now();
            if (now >= deadline) return false;
            const double left = std::chrono::duration<double>(deadline - now).count();
            std::unique_lock lock(mutex_);
            waitForWork(lock, left);
            woken_ = false;
        }
    }();
    std::lock_guard lock(mutex_);
    if (--predicateWaiters_ == 0) woken_ = false;
    return result;
}

void RunLoop::wakeUp() {
    {
        std::lock_guard lock(mutex_);
        if (predicateWaiters_ == 0) return;
        woken_ = true;
    }
    wake_.notify_all();
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(mutex_);
        if (stopped_) {
            // Spent: a later runUntil() must still sleep between its looks.
            stopped_ = false;
            return;
        }
        // A wake-up is for a predicate, which this loop has not.
        woken_ = false;
        waitForWork(lock, std::numeric_limits<double>::infinity());
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void RunLoop::clear() {
    // Swapped out and destroyed after the lock is released, as a task's destructor may call back
    // into this loop. nextId_ is not reset, so an old id cannot cancel a newer timer.
    std::deque<Task> ready;
    std::map<std::pair<double, TimerId>, Task> timers;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        timers.swap(timers_);
        timerDates_.clear();
    }
}

}  // namespace platform::dispatch
