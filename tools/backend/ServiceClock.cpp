/*
 * Reads the system clock in whole milliseconds and adds the atomic offset on every call.
 */
#include "tools/backend/ServiceClock.h"

#include <chrono>

namespace orvanta::backend {

std::int64_t ServiceClock::nowMillis() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + offset_.load();
}

}  // namespace orvanta::backend
