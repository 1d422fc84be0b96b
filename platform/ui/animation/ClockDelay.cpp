/*
 * Posts work to the main queue, directly for delays of zero or less; delays shorter than
 * clockTolerance are clamped to zero.
 */
#include "platform/ui/animation/ClockDelay.h"

#include "platform/dispatch/Queue.h"

#include <algorithm>

namespace platform::ui {

void runAfterClockDelay(double seconds, std::function<void()> work) {
    if (seconds <= 0) {
        dispatch::Queue::main().async(std::move(work));
        return;
    }
    dispatch::Queue::main().asyncAfter(std::max(0.0, seconds - clockTolerance), std::move(work));
}

}  // namespace platform::ui
