/*
 * Compiles patterns with ICU and runs searches over UTF-16 text under limits of length, stack and
 * time. A pattern becomes a CacheEntry, either a shared compiled pattern or the Error of a bad
 * one, and compile() and cached() unpack it the same way. Each search makes its own matcher
 * through limitedMatcher, so a Regex shared between threads has no changing state. Methods that
 * take UTF-8 convert it first, and the ranges they return count UTF-16 units, not bytes. A stopped
 * search passes through stopped(), after which the method drops what it has collected.
 */
#include "platform/foundation/Regex.h"

#include "platform/foundation/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace platform::foundation {

struct Regex::Compiled {
    std::string pattern;
    Options options = 0;
    std::unique_ptr<icu::RegexPattern> icuPattern;
};

namespace {

constexpr std::size_t kCacheCapacity = 256;

// Translated flag by flag because the two sets of bits are numbered differently: caseInsensitive
// is 1, ICU's flag is 2. Bits with no option here are dropped.
uint32_t icuFlags(Regex::Options options) {
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & Regex::ignoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & Regex::dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & Regex::anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & Regex::useUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & Regex::useUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

Error invalidPattern(std::string_view pattern, UErrorCode status, const UParseError& parseError) {
    const std::string text(pattern);
    Error::UserInfo info;
    info[Error::LocalizedDescriptionKey] = std::string("The value \u201C") + text + "\u201D is invalid.";
    info[Regex::invalidValueKey] = text;
    info[Regex::reasonKey] = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
    return Error(Regex::errorDomain, Regex::invalidPatternCode, std::move(info));
}

using CacheEntry = std::variant<std::shared_ptr<const Regex::Compiled>, Error>;

// mutex guards entries, and both cached() and clearCache() take it for each access.
struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, CacheEntry> entries;
};

Cache& cache() {
    static Cache& shared = *new Cache();  // Never destroyed: objects that go at exit may still use it.
    return shared;
}

// The options come first as decimal digits, so the first newline ends them and two different pairs
// can't share a key: options 1 with pattern "2" gives "1\n2", options 12 with an empty pattern
// gives "12\n".
std::string cacheKey(std::string_view pattern, Regex::Options options) {
    std::string key = std::to_string(options);
    key += '\n';
    key += pattern;
    return key;
}

CacheEntry compileEntry(std::string_view pattern, Regex::Options options) {
    const std::u16string units = Text::utf16(pattern);
    // Reads units in place without copying, so units must stay alive until the compile is done.
    const icu::UnicodeString source(false, units.data(), static_cast<int32_t>(units.size()));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> icuPattern(
        icu::RegexPattern::compile(source, icuFlags(options), parseError, status));
    // A null pattern with a success status counts as a failure too, and gets a status of its own
    // so that the error names a failure.
    if (U_FAILURE(status) || !icuPattern) {
        return invalidPattern(pattern, U_FAILURE(status) ? status : U_REGEX_INTERNAL_ERROR, parseError);
    }
    auto compiled = std::make_shared<Regex::Compiled>();
    compiled->pattern = std::string(pattern);
    compiled->options = options;
    compiled->icuPattern = std::move(icuPattern);
    return std::shared_ptr<const Regex::Compiled>(std::move(compiled));
}

// ICU's backtracking stack has a fixed default (8 MB) that a loop over a few hundred thousand
// characters outgrows, and matching then just stops. Let it grow with the text instead; it only
// takes memory when a match needs it.
void allowBacktrackingOver(icu::RegexMatcher& matcher, std::size_t units) {
    constexpr std::size_t kBytesPerUnit = 128;
    constexpr std::size_t kFloor = 8u << 20;
    constexpr std::size_t kCeiling = 1u << 30;
    // Up to 65,536 units the floor of 8 MiB holds, as 65,536 * 128 is 8 MiB. The longest text
    // allowed, 4,194,304 units, gets 512 MiB. The ceiling of 1 GiB also keeps the value within
    // int32_t for the cast below.
    const std::size_t limit = std::clamp(units * kBytesPerUnit, kFloor, kCeiling);
    UErrorCode status = U_ZERO_ERROR;
    matcher.setStackLimit(static_cast<int32_t>(limit), status);
}

// ICU counts its time limit in match steps of some ten thousand operations each (on the order
// of a millisecond). Honest work grows with the text, so the budget does too; a pattern that
// backtracks without end over a short text stops after about a tenth of a second.
constexpr int32_t kBaseSteps = 100;
constexpr std::size_t kUnitsPerStep = 2048;

void limitSearch(icu::RegexMatcher& matcher, std::size_t units) {
    allowBacktrackingOver(matcher, units);
    UErrorCode status = U_ZERO_ERROR;
    // A text of 1,000 units gets 100 steps, since 1,000 / 2,048 is 0; one of 204,800 units gets
    // 100 + 100 = 200.
    matcher.setTimeLimit(kBaseSteps + static_cast<int32_t>(units / kUnitsPerStep), status);
}

Error limitError(long code, std::string text, UErrorCode status) {
    Error::UserInfo info;
    info[Error::LocalizedDescriptionKey] = std::move(text);
    // U_ZERO_ERROR means that ICU reported nothing, as for a text that is too long, and no reason
    // is added.
    if (status != U_ZERO_ERROR) info[Regex::reasonKey] = std::string(u_errorName(status));
    return Error(Regex::limitErrorDomain, code, std::move(info));
}

std::optional<Error> inputTooLong(std::size_t units) {
    // A text of exactly 4,194,304 units is still searched; one unit more is refused.
    if (units <= Regex::maxInputLength) return std::nullopt;
    return limitError(Regex::inputTooLongCode,
                      "The text is too long to search (" + std::to_string(units) + " UTF-16 units).", U_ZERO_ERROR);
}

std::optional<Error> searchFailure(UErrorCode status) {
    if (U_SUCCESS(status)) return std::nullopt;
    // Out of time or out of backtracking room, the search could not finish: the same for a caller.
    return limitError(Regex::timeLimitCode, "The regular expression search was stopped before it finished.", status);
}

// Hands out the error of a stopped search when one is asked for; true when the search was stopped.
bool stopped(const std::optional<Error>& failure, Error* error) {
    if (!failure) return false;
    if (error) *error = *failure;
    return true;
}

// Gives a matcher with its limits set, or null with failure filled in. The matcher reads input in
// place, so input and the buffer behind it must outlive the matcher.
std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                                                  std::size_t units, std::optional<Error>& failure) {
    if ((failure = inputTooLong(units))) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        failure = searchFailure(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR);
        return nullptr;
    }
    limitSearch(*matcher, units);
    return matcher;
}

// Visits the matches in order until visit answers false; the error of a limit that stopped it.
template <typename Visit>
std::optional<Error> forEachMatch(const icu::RegexPattern& pattern, std::u16string_view text, Visit&& visit) {
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    std::optional<Error> failure;
    auto matcher = limitedMatcher(pattern, input, text.size(), failure);
    if (!matcher) return failure;
    UErrorCode status = U_ZERO_ERROR;
    // find() answers false both at the end of the text and on an error, so status decides after
    // the loop which of them it was.
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (!visit(*matcher)) return std::nullopt;
    }
    return searchFailure(status);
}

// Turns the current match into UTF-16 ranges, group 0 being the whole match. The pattern (a)|(b)
// on "b" gives {0, 1}, a default TextRange for the group that took no part, and {0, 1}.
TextCheckingResult resultOf(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = matcher.groupCount();
    std::vector<TextRange> ranges;
    ranges.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t group = 0; group <= groups; ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        if (U_FAILURE(status) || start < 0) {
            ranges.push_back(TextRange{});
            // Reset, or the error of this group would make ICU's calls for the later groups fail
            // as well.
            status = U_ZERO_ERROR;
        } else {
            ranges.push_back(TextRange{start, end - start});
        }
    }
    return TextCheckingResult(TextCheckingResult::Type::regularExpression, std::move(ranges));
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, Options options, Error* error) {
    CacheEntry entry = compileEntry(pattern, options);
    if (auto* failure = std::get_if<Error>(&entry)) {
        if (error) *error = std::move(*failure);
        return std::nullopt;
    }
    return Regex(std::get<std::shared_ptr<const Compiled>>(std::move(entry)));
}

std::optional<Regex> Regex::cached(std::string_view pattern, Options options, Error* error) {
    const std::string key = cacheKey(pattern, options);
    Cache& shared = cache();
    {
        // A hit costs only a lookup and a shared pointer; a known bad pattern gives its stored
        // error without being compiled again.
        std::lock_guard lock(shared.mutex);
        auto found = shared.entries.find(key);
        if (found != shared.entries.end()) {
            if (auto* failure = std::get_if<Error>(&found->second)) {
                if (error) *error = *failure;
                return std::nullopt;
            }
            return Regex(std::get<std::shared_ptr<const Compiled>>(found->second));
        }
    }
    // Compiled outside the lock; two threads racing on one new pattern both compile, one wins.
    CacheEntry entry = compileEntry(pattern, options);
    {
        std::lock_guard lock(shared.mutex);
        // A full cache is emptied whole instead of evicting entries one by one. A Regex already
        // handed out keeps its compiled pattern through its own shared pointer.
        if (shared.entries.size() >= kCacheCapacity) shared.entries.clear();
        // Does nothing when another thread has stored the key first; this caller then returns its
        // own entry, compiled from the same pattern and options.
        shared.entries.emplace(key, entry);
    }
    if (auto* failure = std::get_if<Error>(&entry)) {
        if (error) *error = std::move(*failure);
        return std::nullopt;
    }
    return Regex(std::get<std::shared_ptr<const Compiled>>(std::move(entry)));
}

void Regex::clearCache() {
    Cache& shared = cache();
    std::lock_guard lock(shared.mutex);
    shared.entries.clear();
}

const std::string& Regex::pattern() const {
    return compiled_->pattern;
}

Regex::Options Regex::options() const {
    return compiled_->options;
}

std::size_t Regex::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    // The group count is read from a matcher, made here without text because no search is run. If
    // it can't be made, the answer is 0.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->icuPattern->matcher(status));
    return (U_SUCCESS(status) && matcher) ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

std::vector<TextCheckingResult> Regex::matches(std::u16string_view text, Error* error) const {
    std::vector<TextCheckingResult> results;
    const auto failure = forEachMatch(*compiled_->icuPattern, text, [&](icu::RegexMatcher& matcher) {
        results.push_back(resultOf(matcher));
        return true;
    });
    if (stopped(failure, error)) return {};
    return results;
}

std::vector<TextCheckingResult> Regex::matches(std::u16string_view text, std::span<const TextRange> ranges,
                                               Error* error) const {
    std::vector<TextCheckingResult> results;
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    std::optional<Error> failure;
    auto matcher = limitedMatcher(*compiled_->icuPattern, input, text.size(), failure);
    if (!matcher) {
        stopped(failure, error);
        return results;
    }
    const auto size = static_cast<std::int64_t>(text.size());
    for (const TextRange& range : ranges) {
        // Ranges outside the text are skipped, not clipped: with 10 units {8, 2} is searched and
        // {8, 3} is not. Subtracting from size avoids the overflow that location + length could
        // have, and location is tested against size first so the difference is not negative.
        if (!range.found() || range.location < 0 || range.length < 0 || range.location > size ||
            range.length > size - range.location) {
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        // region() resets the matcher, so one matcher serves all ranges. By ICU's default, ^ and $
        // also match at the bounds of the region.
        matcher->region(range.location, range.end(), status);
        while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            results.push_back(resultOf(*matcher));
        }
        // One stopped range drops the matches of the earlier ranges too.
        if (stopped(searchFailure(status), error)) return {};
    }
    return results;
}

std::vector<TextCheckingResult> Regex::matches(std::string_view text, Error* error) const {
    return matches(std::u16string_view(Text::utf16(text)), error);
}

std::optional<TextCheckingResult> Regex::firstMatch(std::string_view text, Error* error) const {
    std::optional<TextCheckingResult> first;
    const std::u16string units = Text::utf16(text);
    const auto failure = forEachMatch(*compiled_->icuPattern, units, [&](icu::RegexMatcher& matcher) {
        first = resultOf(matcher);
        return false;
    });
    if (stopped(failure, error)) return std::nullopt;
    return first;
}

std::size_t Regex::numberOfMatches(std::string_view text, Error* error) const {
    std::size_t count = 0;
    const std::u16string units = Text::utf16(text);
    const auto failure = forEachMatch(*compiled_->icuPattern, units, [&](icu::RegexMatcher&) {
        ++count;
        return true;
    });
    // 0 also means no match, so only error tells a stopped search apart.
    if (stopped(failure, error)) return 0;
    return count;
}

std::vector<std::string> Regex::matchedTexts(std::string_view text, Error* error) const {
    std::vector<std::string> texts;
    const std::u16string units = Text::utf16(text);
    const std::u16string_view view(units);
    const auto failure = forEachMatch(*compiled_->icuPattern, units, [&](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(status);
        const int32_t end = matcher.end(status);
        if (U_SUCCESS(status)) {
            texts.push_back(Text::utf8(view.substr(static_cast<std::size_t>(start),
                                                   static_cast<std::size_t>(end - start))));
        }
        return true;
    });
    if (stopped(failure, error)) return {};
    return texts;
}

std::string Regex::replacingMatches(std::string_view text, std::string_view replacementTemplate,
                                    Error* error) const {
    const std::u16string units = Text::utf16(text);
    const std::u16string replacementUnits = Text::utf16(replacementTemplate);
    const icu::UnicodeString input(false, units.data(), static_cast<int32_t>(units.size()));
    const icu::UnicodeString replacement(false, replacementUnits.data(),
                                         static_cast<int32_t>(replacementUnits.size()));
    std::optional<Error> failure;
    auto matcher = limitedMatcher(*compiled_->icuPattern, input, units.size(), failure);
    if (!matcher) {
        stopped(failure, error);
        return std::string(text);
    }
    // Step by step: replaceAll would swallow a time-out and hand back a half-replaced text.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString replaced;
    // Each round appends the text since the last match and then the filled-in template: with \d
    // and <$0>, the text a1b2c grows to a<1> and then a<1>b<2>, and appendTail adds the c.
    while (matcher->find(status) && U_SUCCESS(status)) {
        matcher->appendReplacement(replaced, replacement, status);
        // A template that ICU rejects, such as one naming a group the pattern lacks, ends here and
        // leaves the text unchanged.
        if (U_FAILURE(status)) break;
    }
    if (stopped(searchFailure(status), error)) return std::string(text);
    matcher->appendTail(replaced);
    return Text::utf8(std::u16string_view(replaced.getBuffer(), static_cast<std::size_t>(replaced.length())));
}

}  // namespace platform::foundation
