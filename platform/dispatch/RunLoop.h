#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace platform::dispatch {

// The main thread's loop: posted tasks in order, and every timer of the process,
// ordered by the Clock's time. The host (or a test) drives it.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    static RunLoop& main();

    void post(Task task);

    // Runs task on this loop once the clock reaches fireDate; returns an id for cancel().
    TimerId scheduleAt(double fireDate, Task task);
    bool cancel(TimerId id);
    std::size_t scheduledCount() const;
    // Fire date of the earliest pending timer, if any.
    bool nextFireDate(double& fireDate) const;

    // The thread that drives this loop. By default the process's initial thread.
    bool isCurrentThread() const;
    void bindToCurrentThread();

    // Runs posted tasks and due timers until none is left; returns how many ran.
    std::size_t runUntilIdle();
    // With a manual clock: moves time forward, running every timer that falls due, in order.
    void advance(double seconds);
    // Runs until predicate holds or realTimeout seconds of wall time pass (for real I/O). It
    // sleeps until work is posted, a timer falls due, wakeUp() is called or the time is up, and
    // looks at the predicate again only then: state changed off this loop without a post needs
    // a wakeUp().
    bool runUntil(const std::function<bool()>& predicate, double realTimeout);
    // Has a runUntil() under way look at its predicate again; any thread. Nothing happens
    // when none is.
    void wakeUp();

    // Host loop: runs until stop().
    void run();
    void stop();

    // Drops every pending task and timer (tests and library reset).
    void clear();

private:
    RunLoop();

    bool moveDueTimersLocked(double now);
    bool runOne();
    void waitForWork(std::unique_lock<std::mutex>& lock, double maxRealSeconds);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::map<std::pair<double, TimerId>, Task> timers_;
    std::unordered_map<TimerId, double> timerDates_;
    TimerId nextId_ = 1;
    // Read by every main-queue check, so without the lock.
    std::atomic<std::thread::id> owner_;
    bool stopped_ = false;
    bool woken_ = false;
    // runUntil() calls under way: only they care for a wake-up.
    int predicateWaiters_ = 0;
};

}  // namespace platform::dispatch
