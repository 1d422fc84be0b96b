#pragma once

#include "platform/foundation/TextRange.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Text operations over UTF-8 strings that count what the user sees: a character is an extended
// grapheme cluster (an emoji with its modifiers, a letter with its combining marks, CR LF).
// Ranges handed to attributed text, regexes and link detection are in UTF-16 code units.
// Invalid UTF-8 reads as U+FFFD. Every operation is thread-safe. Texts must stay below 2 GiB.
class Text {
public:
    Text() = delete;

    enum class CharacterSet {
        whitespaces,            // general category Zs and tab; line breaks are not members
        newlines,               // U+000A to U+000D, U+0085, U+2028, U+2029
        whitespacesAndNewlines,
    };

    enum class Search {
        canonical,  // canonically equivalent sequences match (é precomposed finds e + U+0301)
        literal,    // code unit by code unit
    };

    static std::u16string utf16(std::string_view utf8);
    static std::string utf8(std::u16string_view utf16);
    static std::int64_t utf16Length(std::string_view utf8);

    // Number of user-perceived characters.
    static std::int64_t characterCount(std::string_view utf8);
    // The characters, each as its own UTF-8 text.
    static std::vector<std::string> characters(std::string_view utf8);
    // The character at offset; "" when the offset lies outside the text.
    static std::string characterAt(std::string_view utf8, std::int64_t offset);
    // length characters from offset from; the request is clipped to the text.
    static std::string substring(std::string_view utf8, std::int64_t from, std::int64_t length);

    // Character offset of the first occurrence of target at or after character offset from,
    // counted from the start of the text; -1 when absent. An empty target is never found.
    // A canonical match covers whole characters; a literal match reports the character it starts in.
    static std::int64_t indexOf(std::string_view text, std::string_view target,
                                Search search = Search::canonical, std::int64_t from = 0);

    // The UTF-16 range of length characters from character offset from (clipped to the text).
    static TextRange utf16Range(std::string_view text, std::int64_t from, std::int64_t length);
    // The text of a UTF-16 range; "" for a range outside the text.
    static std::string substringWithRange(std::string_view text, TextRange range);

    // Every literal occurrence of target replaced, left to right; an empty target changes nothing.
    static std::string replacingOccurrences(std::string_view text, std::string_view target,
                                            std::string_view replacement);

    // The text without leading and trailing members of the set (tested code point by code point).
    static std::string trimming(std::string_view text, CharacterSet set);
    static bool isMember(char32_t codePoint, CharacterSet set);
    // True when nothing of the text is drawn: every code point is white space or a line break
    // (Unicode White_Space) or default-ignorable (U+200B, U+FEFF, joiners, direction marks ...).
    // An empty text is invisible; invalid UTF-8 is not.
    static bool isInvisible(std::string_view text);
};

}  // namespace platform::foundation
