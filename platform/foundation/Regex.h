#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/TextCheckingResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// A compiled regular expression in ICU's dialect (the dialect the library's patterns and the
// host's patterns are written in). Ranges are UTF-16. A Regex is immutable: copies share the
// compiled pattern and may match on any thread at once.
//
// Patterns come from the host too (masking, links), so no search may hold its caller: each runs
// under ICU's time limit (a budget of match steps that grows with the text) and a text longer
// than maxInputLength is not searched. A search stopped by a limit finds nothing, never a part
// of what it would have found, and says why in *error when an error is asked for.
class Regex {
public:
    using Options = std::uint32_t;
    static constexpr Options caseInsensitive = 1u << 0;
    static constexpr Options allowCommentsAndWhitespace = 1u << 1;
    static constexpr Options ignoreMetacharacters = 1u << 2;
    static constexpr Options dotMatchesLineSeparators = 1u << 3;
    static constexpr Options anchorsMatchLines = 1u << 4;
    static constexpr Options useUnixLineSeparators = 1u << 5;
    static constexpr Options useUnicodeWordBoundaries = 1u << 6;

    // The error of an invalid pattern.
    static constexpr const char* errorDomain = "NSCocoaErrorDomain";
    static constexpr long invalidPatternCode = 2048;
    static constexpr const char* invalidValueKey = "NSInvalidValue";
    static constexpr const char* reasonKey = "ICURegexError";

    // The error of a search stopped by a limit.
    static constexpr const char* limitErrorDomain = "platform.foundation.Regex";
    static constexpr long timeLimitCode = 1;
    static constexpr long inputTooLongCode = 2;
    // In UTF-16 units.
    static constexpr std::size_t maxInputLength = 4u << 20;

    // Compiles pattern. An invalid pattern gives nothing, and its reason in *error when given.
    static std::optional<Regex> compile(std::string_view pattern, Options options = 0, Error* error = nullptr);
    // The same through a process-wide cache of compiled patterns, invalid ones included.
    static std::optional<Regex> cached(std::string_view pattern, Options options = 0, Error* error = nullptr);
    static void clearCache();

    const std::string& pattern() const;
    Options options() const;
    std::size_t numberOfCaptureGroups() const;

    // Every match over the whole text, in order.
    std::vector<TextCheckingResult> matches(std::string_view text, Error* error = nullptr) const;
    std::vector<TextCheckingResult> matches(std::u16string_view text, Error* error = nullptr) const;
    // Every match inside each of the ranges, in the ranges' order: a match never crosses the
    // bounds of its range. Look-ahead stops at the range's end; ICU lets look-behind see the text
    // before its start.
    std::vector<TextCheckingResult> matches(std::u16string_view text, std::span<const TextRange> ranges,
                                            Error* error = nullptr) const;
    std::optional<TextCheckingResult> firstMatch(std::string_view text, Error* error = nullptr) const;
    std::size_t numberOfMatches(std::string_view text, Error* error = nullptr) const;
    // The texts of the whole matches, in order.
    std::vector<std::string> matchedTexts(std::string_view text, Error* error = nullptr) const;
    // Every match replaced by the template ($0 the match, $1... its groups, \ escapes); the text
    // unchanged when a limit stops the search.
    std::string replacingMatches(std::string_view text, std::string_view replacementTemplate,
                                 Error* error = nullptr) const;

    struct Compiled;

private:
    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace platform::foundation
