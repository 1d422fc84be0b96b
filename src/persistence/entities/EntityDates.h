#pragma once

#include "platform/foundation/Date.h"

#include <optional>

namespace orvanta {

// The store keeps an entity's dates as seconds since 1970; a missing date stays missing.
inline std::optional<platform::foundation::Date> toDate(std::optional<double> seconds) {
    if (!seconds) return std::nullopt;
    return platform::foundation::Date(*seconds);
}

inline std::optional<double> fromDate(const std::optional<platform::foundation::Date>& date) {
    if (!date) return std::nullopt;
    return date->timeIntervalSince1970();
}

}  // namespace orvanta
