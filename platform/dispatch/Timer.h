#pragma once

#include "platform/dispatch/Queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::dispatch {

// A cancellable one-shot or repeating timer on the Clock's time. The run loop keeps a
// scheduled timer alive until it fires for the last time or is invalidated.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Handler = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Handler handler,
                                            Queue queue = Queue::main());

    void invalidate();
    bool isValid() const;
    double fireDate() const;
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Fires now (on the timer's queue, in this call when that is the current one);
    // a repeating timer keeps its schedule, a one-shot timer ends.
    void fire();

    ~Timer();

private:
    Timer(double interval, bool repeats, Handler handler, Queue queue);
    void arm(double fireDate);
    void onDue();
    void deliver();

    const double interval_;
    const bool repeats_;
    Handler handler_;
    Queue queue_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    double fireDate_ = 0;
    std::uint64_t scheduledId_ = 0;
};

}  // namespace platform::dispatch
