#pragma once

#include "foundation/constants/RawValue.h"

#include <optional>
#include <string_view>

namespace orvanta {

// The state of a routing offer; each raw text equals its case name.
enum class RingState { ACCEPTED, CANCELLED, EXPIRED, REJECTED, WAITING };

std::string_view rawValue(RingState state);

template <>
std::optional<RingState> fromRaw<RingState>(std::string_view text);

}  // namespace orvanta
