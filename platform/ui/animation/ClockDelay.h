#pragma once

#include <functional>

namespace platform::ui {

// Work for the main queue after `seconds` of clock time. The due time is taken a few
// microseconds early: clock times near 1.7e9 s carry about 0.2 us of rounding, and a
// test that moves the clock by 0.15 s twice must reach what is due after 0.3 s.
inline constexpr double clockTolerance = 1e-5;

void runAfterClockDelay(double seconds, std::function<void()> work);

}  // namespace platform::ui
