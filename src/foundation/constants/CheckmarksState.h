#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>

namespace orvanta {

// How far the checkmarks of the end user's messages go. Only 1 to 3 exist.
enum class CheckmarksState : std::int64_t {
    upToSent = 1,
    upToAccepted = 2,
    upToRead = 3,
};

inline std::int64_t rawValue(CheckmarksState state) { return static_cast<std::int64_t>(state); }

template <>
std::optional<CheckmarksState> fromRaw<CheckmarksState>(std::int64_t value);

}  // namespace orvanta
