#pragma once

#include <cstdint>
#include <limits>

namespace platform::foundation {

// A range of a text in UTF-16 code units, the units attributed text and the regex and link
// services count in.
struct TextRange {
    static constexpr std::int64_t notFound = std::numeric_limits<std::int64_t>::max();

    std::int64_t location = notFound;
    std::int64_t length = 0;

    bool found() const { return location != notFound; }
    std::int64_t end() const { return location + length; }

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace platform::foundation
