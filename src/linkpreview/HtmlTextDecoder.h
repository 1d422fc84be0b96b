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
    // The text with its character references ("&amp;", "&#38;", "&#x26;") decoded once and
    // everything else, markup included, left as it stands; a reference that names nothing is
    // kept as written.
    static std::string decodeCharacterReferences(std::string_view text);
};

}  // namespace orvanta
