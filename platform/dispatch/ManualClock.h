#pragma once

#include "platform/dispatch/Clock.h"

#include <atomic>

namespace platform::dispatch {

// A clock that stands still until told to move; RunLoop::advance() moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1'700'000'000.0) : now_(start) {}

    double now() const override { return now_.load(); }
    bool isManual() const override { return true; }

    void set(double seconds) { now_.store(seconds); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

}  // namespace platform::dispatch
