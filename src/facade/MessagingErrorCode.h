#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>

namespace orvanta {

// The library's public error codes, as the host's delegate receives them.
enum class MessagingErrorCode : std::int64_t {
    unsupportedOSVersion = 101,
    unsupportedSDKVersion = 102,
    unableToRetrieveConfiguration = 103,
};

inline std::int64_t rawValue(MessagingErrorCode code) { return static_cast<std::int64_t>(code); }

template <>
std::optional<MessagingErrorCode> fromRaw<MessagingErrorCode>(std::int64_t value);

}  // namespace orvanta
