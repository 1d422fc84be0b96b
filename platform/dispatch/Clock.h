#pragma once

#include <memory>

namespace platform::dispatch {

// Source of the current time for every timer, delay, time-out and Date::now().
// Production uses the system clock; tests install a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since 1970.
    virtual double now() const = 0;

    // True when time only moves when a test moves it.
    virtual bool isManual() const { return false; }

    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    // Installs a clock for the whole process; null restores the system clock.
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    double now() const override;
};

}  // namespace platform::dispatch
