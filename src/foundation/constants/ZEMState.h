#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>

namespace orvanta {

// Readiness of the session: progress counts up from 0, failures count down from -1. The
// raw value travels as "state" in the user information of ZEM_STATE_CHANGED.
enum class ZEMState : std::int64_t {
    IN_PROCESS = 0,
    NETWORK_REACHABLE = 1,
    NDRS_REACHABLE = 2,
    VALID_TOKEN = 3,
    OPENING_SOCKET = 4,
    VALID_SOCKET = 5,
    VALID_USERID = 6,
    READY = 7,
    READY_WITH_DATA = 8,
    SDK_ERROR = -1,
    GENERAL_ERROR = -2,
    NETWORK_UNREACHABLE = -3,
    NDRS_UNREACHABLE = -4,
    NO_TOKEN = -5,
    CLOSING_SOCKET = -6,
    SOCKET_UNREACHABLE = -7,
    NO_USERID = -8,
    NO_SUBSCRIPTION = -9,
};

inline std::int64_t rawValue(ZEMState state) { return static_cast<std::int64_t>(state); }

// -9 to 8; nothing outside that range.
template <>
std::optional<ZEMState> fromRaw<ZEMState>(std::int64_t value);

// Declared beside the states; nothing refers to it.
enum class ZEMStateError {
    NETWORK_UNREACHABLE,
    NDRS_UNREACHABLE,
    NO_TOKEN,
    SOCKET_UNREACHABLE,
    NO_USERID,
    NO_SUBSCRIPTION,
    GENERAL_ERROR,
};

}  // namespace orvanta
