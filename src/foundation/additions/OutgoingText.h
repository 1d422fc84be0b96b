#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// What of a consumer's text goes out, one rule for the screen's composer and the host's send:
// the text without its object replacement characters (U+FFFC, left by attachments), every other
// character kept; nothing at all when what is left shows nothing (empty, or only white space,
// line breaks and characters drawn as nothing such as U+200B and U+FEFF), since it would be a
// blank bubble on both sides.
class OutgoingText {
public:
    OutgoingText() = delete;

    static std::optional<std::string> sendable(std::string_view text);
};

}  // namespace orvanta
