#pragma once

#include "platform/foundation/Regex.h"
#include "platform/foundation/TextCheckingResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// What the library adds to texts. Positions and lengths count user-perceived characters
// (an emoji, a letter with its accents: one character), -1 meaning absent; regex and link
// results carry UTF-16 ranges, the units attributed text uses.
class StringAdditions {
public:
    StringAdditions() = delete;

    // Nothing but spaces and tabs, then line breaks (each trimmed once, in that order).
    static bool containsWhitespacesOrNewlines(std::string_view text);

    // First occurrence (canonically equivalent sequences match, case counts).
    static std::int64_t indexOf(std::string_view text, std::string_view target);
    // First literal occurrence at or after character startIndex, counted from the text's start.
    static std::int64_t indexOf(std::string_view text, std::string_view target, std::int64_t startIndex);
    // Last occurrence among non-overlapping ones found from the start ("aa" in "aaa": 0).
    static std::int64_t lastIndexOf(std::string_view text, std::string_view target);
    // length characters from from; offsets outside the text are clipped to it.
    static std::string subString(std::string_view text, std::int64_t from, std::int64_t length);
    // The character at offset; "" outside the text.
    static std::string characterAt(std::string_view text, std::int64_t offset);

    // Texts of all case-insensitive matches of pattern; nothing when none matches or the
    // pattern is invalid (logged at TRACE as "invalid regex: " and the reason).
    static std::optional<std::vector<std::string>> matchForRegexInText(std::string_view text,
                                                                       std::string_view pattern);
    // Every match of pattern compiled with options; empty (and a TRACE line) for an invalid pattern.
    static std::vector<platform::foundation::TextCheckingResult> getMatches(
        std::string_view text, std::string_view pattern, platform::foundation::Regex::Options options);
    // The absolute text of the first link, skipping "mailto:" links unless shouldIncludeEmails.
    static std::optional<std::string> firstURL(std::string_view text, bool shouldIncludeEmails);

    // Every literal occurrence of target replaced.
    static std::string replace(std::string_view text, std::string_view target, std::string_view replacement);
    static std::string replaceWithString(std::string_view text, std::string_view target, std::string_view withString);
    // Every " " removed; tabs and line breaks stay.
    static std::string removeWhitespaces(std::string_view text);
    static std::string trimWhitespaces(std::string_view text);
    static std::string trimNewlines(std::string_view text);

    // Paths with "/" as separator, never a doubled or trailing one (the root "/" aside).
    static std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
    // "." and extension appended to the last component; the path unchanged where that is
    // impossible (no last component, or an extension that is empty or holds "/").
    static std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
    static std::string lastPathComponent(std::string_view path);
    static std::string deleteLastPathComponent(std::string_view path);
};

}  // namespace orvanta
