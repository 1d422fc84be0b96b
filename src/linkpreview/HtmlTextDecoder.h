#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The plain text an HTML fragment shows: character references decoded, markup removed. No
// network access, no external entities; longer input is refused.
class HtmlTextDecoder {
public:
    static constexpr std::size_t maxInputBytes = 64 * 1024;

    HtmlTextDecoder() = delete;

    // Nothing when the fragment cannot be read (or is too long): the caller keeps it as it was.
    static std::optional<std::string> decode(std::string_view html);
};

}  // namespace orvanta
