#pragma once

#include "platform/dispatch/Queue.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::dispatch {
class Timer;
}

namespace orvanta {

// A count-up timer: every tick adds 0.01 seconds, hands the elapsed time to the handler, and
// stops once duration is reached. Ticks come every 0.01 seconds of Clock time on `queue`.
// Make it with std::make_shared and start() it; releasing it stops it.
class QVTimer : public std::enable_shared_from_this<QVTimer> {
public:
    using Handler = std::function<void(double elapsedTime)>;

    static constexpr double TickSeconds = 0.01;

    QVTimer(double duration, double interval, Handler handler,
            platform::dispatch::Queue queue = platform::dispatch::Queue::main());
    ~QVTimer();
    QVTimer(const QVTimer&) = delete;
    QVTimer& operator=(const QVTimer&) = delete;

    void start();
    void stop();
    void tick();

    double elapsedTime() const;
    const double duration;
    // Kept as given; ticks always count 0.01 seconds.
    const double interval;

private:
    mutable std::mutex mutex_;
    Handler handler_;
    platform::dispatch::Queue queue_;
    double elapsedTime_ = 0;
    std::shared_ptr<platform::dispatch::Timer> timer_;
};

}  // namespace orvanta
