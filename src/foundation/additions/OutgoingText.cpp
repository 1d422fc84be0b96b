/*
 * Cuts each three-byte U+FFFC out of a text by copying the stretches between them, then lets the
 * platform's text test decide whether anything visible is left.
 */
#include "foundation/additions/OutgoingText.h"

#include "platform/foundation/Text.h"

namespace orvanta {

namespace {

// U+FFFC in UTF-8.
constexpr std::string_view objectReplacementCharacter = "\xEF\xBF\xBC";

}  // namespace

std::optional<std::string> OutgoingText::sendable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        const auto found = text.find(objectReplacementCharacter, from);
        out.append(text.substr(from, found == std::string_view::npos ? std::string_view::npos : found - from));
        if (found == std::string_view::npos) break;
        from = found + objectReplacementCharacter.size();
    }
    // Tested after the removal, so a text of placeholders alone also yields nothing.
    if (platform::foundation::Text::isInvisible(out)) return std::nullopt;
    return out;
}

}  // namespace orvanta
