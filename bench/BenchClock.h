#pragma once

#include <chrono>
#include <ctime>

namespace orvanta::bench {

// For benchmarks that time their own work (UseManualTime) beside a reference.
using Clock = std::chrono::steady_clock;

// Wall seconds since a point of Clock.
inline double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// This thread's processor time: on a loaded machine it shows the work apart from the waiting.
inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace orvanta::bench
