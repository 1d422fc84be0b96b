/*
 * Names the two preview layouts and converts them to and from their raw integers.
 */
#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>

namespace orvanta {

// Layout of link previews.
enum class QVUrlPreviewStyle : std::int64_t {
    // fromRaw() accepts exactly 0 to 1, so a further style needs its bound raised.
    small = 0,
    large = 1,
};

inline std::int64_t rawValue(QVUrlPreviewStyle style) { return static_cast<std::int64_t>(style); }

template <>
std::optional<QVUrlPreviewStyle> fromRaw<QVUrlPreviewStyle>(std::int64_t value);

}  // namespace orvanta
