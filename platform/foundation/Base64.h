#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Standard Base64 (RFC 4648 alphabet, "=" padding) over bytes held in a std::string.
class Base64 {
public:
    static std::string encode(std::string_view bytes);
    // nullopt for characters outside the alphabet, a wrong length, misplaced or missing
    // padding, or non-zero bits after the last byte. With ignoreWhitespace, ASCII white
    // space (line breaks of wrapped text) is skipped.
    static std::optional<std::string> decode(std::string_view text, bool ignoreWhitespace = false);
};

}  // namespace platform::foundation
