/*
 * Converts UTF-8 to UTF-16 and lets ICU find where characters start, so that callers can count,
 * cut and search by what a reader sees. Counting, slicing and searching rest on
 * characterBoundaries, whose list of n + 1 offsets for n characters turns character offsets into
 * UTF-16 offsets; characterIndexOfOffset goes the other way. substring chains utf16Range and
 * substringWithRange, and characterAt is a substring of one. Replacing, trimming and the
 * invisibility test skip the conversion and work on the UTF-8 bytes. The only state kept between
 * calls is one break iterator per thread.
 */
#include "platform/foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace platform::foundation {

namespace {

// ICU takes lengths as int32_t, so sizes are checked against this before they are narrowed.
constexpr std::size_t kMaxUnits = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// Such text needs no ICU: each unit is a character. CR is excluded because CR LF is two units but
// one character.
bool isAsciiWithoutCarriageReturn(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80 && c != u'\r'; });
}

// One character iterator per thread: making one costs far more than using it.
icu::BreakIterator* characterIterator() {
    // The initializer runs once per thread, so after a failure this stays null and that thread
    // keeps to the code point path.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

// Offsets (UTF-16) where characters start, followed by the text's length.
std::vector<int32_t> characterBoundaries(std::u16string_view text) {
    // The list is never empty: "" gives {0}, and "e" + U+0301 + "x" gives {0, 2, 3}, two
    // characters. Callers take size() - 1 as the count and read bounds[i + 1] as the end of
    // character i.
    std::vector<int32_t> bounds;
    const auto length = static_cast<int32_t>(text.size());
    bounds.reserve(text.size() + 1);
    icu::BreakIterator* iterator = isAsciiWithoutCarriageReturn(text) ? nullptr : characterIterator();
    if (iterator == nullptr) {
        // ASCII without CR: every unit is a character. (Also the road if ICU has no break data:
        // code points then.)
        for (int32_t i = 0; i < length;) {
            bounds.push_back(i);
            // A surrogate pair is stepped over as one; a lone half counts as a character of its
            // own.
            i += (U16_IS_LEAD(text[i]) && i + 1 < length && U16_IS_TRAIL(text[i + 1])) ? 2 : 1;
        }
        bounds.push_back(length);
        return bounds;
    }
    // The alias reads the caller's buffer without copying it, so text must stay alive while the
    // iterator walks it.
    icu::UnicodeString alias(false, text.data(), length);
    iterator->setText(alias);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next()) {
        bounds.push_back(at);
    }
    // Callers depend on the last entry being the text's length, so it is added if the iterator did
    // not report it.
    if (bounds.empty() || bounds.back() != length) bounds.push_back(length);
    iterator->setText(icu::UnicodeString());
    return bounds;
}

// Counts the boundaries at or before offset, less one, which gives the character that contains it.
// With {0, 2, 3}, offset 1 gives 0 and offset 2 gives 1.
int64_t characterIndexOfOffset(const std::vector<int32_t>& bounds, int32_t offset) {
    auto it = std::upper_bound(bounds.begin(), bounds.end(), offset);
    return static_cast<int64_t>(it - bounds.begin()) - 1;
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

// Falls back to the text as it stands when ICU fails, so a search then compares undecomposed units
// and does not stop.
std::u16string decomposed(std::u16string_view text) {
    const icu::Normalizer2* normalizer = nfd();
    if (normalizer == nullptr) return std::u16string(text);
    icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return std::u16string(text);
    // ICU functions do nothing when handed a failed status, so it is cleared before the next call.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::u16string(text);
    return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
}

// Expects from to be zero or more, which indexOf ensures; it is cast to an unsigned index below.
int64_t canonicalIndexOf(std::u16string_view text, std::u16string_view target, int64_t from) {
    if (isAsciiWithoutCarriageReturn(text) && isAsciiWithoutCarriageReturn(target)) {
        // Every unit is a character and its own canonical form.
        if (target.empty() || from > static_cast<int64_t>(text.size())) return -1;
        const std::size_t position = text.find(target, static_cast<std::size_t>(from));
        return position == std::u16string_view::npos ? -1 : static_cast<int64_t>(position);
    }
    const std::u16string needle = decomposed(target);
    if (needle.empty()) return -1;
    const std::vector<int32_t> bounds = characterBoundaries(text);
    const auto count = static_cast<int64_t>(bounds.size()) - 1;
    // from == count is let through: its start is the end of the haystack, where a needle that is
    // not empty cannot be found.
    if (from > count) return -1;

    // Decompose character by character so that every character keeps a known start.
    std::u16string haystack;
    std::vector<int32_t> starts;  // start of each character in haystack, then its length
    haystack.reserve(text.size());
    starts.reserve(bounds.size());
    for (int64_t i = 0; i < count; ++i) {
        starts.push_back(static_cast<int32_t>(haystack.size()));
        haystack += decomposed(text.substr(static_cast<std::size_t>(bounds[static_cast<std::size_t>(i)]),
                                           static_cast<std::size_t>(bounds[static_cast<std::size_t>(i) + 1] -
                                                                    bounds[static_cast<std::size_t>(i)])));
    }
    starts.push_back(static_cast<int32_t>(haystack.size()));

    std::size_t position = static_cast<std::size_t>(starts[static_cast<std::size_t>(from)]);
    while ((position = haystack.find(needle, position)) != std::u16string::npos) {
        // A hit counts only if it starts and ends on character starts. Searching "e" in a
        // precomposed é gives haystack e + U+0301 with starts {0, 2}; the hit ends at 1, which is
        // not in the list, so it is refused.
        const auto start = std::lower_bound(starts.begin(), starts.end(), static_cast<int32_t>(position));
        const auto endOffset = static_cast<int32_t>(position + needle.size());
        if (start != starts.end() && *start == static_cast<int32_t>(position) &&
            std::binary_search(starts.begin(), starts.end(), endOffset)) {
            return static_cast<int64_t>(start - starts.begin());
        }
        // Moves on by one unit, not by the needle's length, so a valid match overlapping the
        // refused one is still found.
        ++position;
    }
    return -1;
}

// Searches the raw units from the start of character from. The hit may begin inside a character:
// U+0301 in "e" + U+0301 + "x" is found at unit 1 and reported as character 0.
int64_t literalIndexOf(std::u16string_view text, std::u16string_view target, int64_t from) {
    if (target.empty()) return -1;
    const std::vector<int32_t> bounds = characterBoundaries(text);
    const auto count = static_cast<int64_t>(bounds.size()) - 1;
    if (from > count) return -1;
    const std::size_t position = text.find(target, static_cast<std::size_t>(bounds[static_cast<std::size_t>(from)]));
    if (position == std::u16string_view::npos) return -1;
    return characterIndexOfOffset(bounds, static_cast<int32_t>(position));
}

}  // namespace

std::u16string Text::utf16(std::string_view utf8) {
    // Text over the limit gives the same empty result as empty text.
    if (utf8.empty() || utf8.size() > kMaxUnits) return {};
    // UTF-8 never becomes more UTF-16 units than it has bytes (four bytes make two units), so this
    // buffer is large enough and is cut to length afterwards.
    std::u16string out(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // A buffer filled to its last unit has no room for ICU's terminator; that is a warning, and
    // length still holds the right value.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string Text::utf8(std::u16string_view utf16) {
    // One unit needs at most three bytes, and a surrogate pair needs four for two units. Dividing
    // the limit by three keeps the buffer's size within int32_t.
    if (utf16.empty() || utf16.size() > kMaxUnits / 3) return {};
    std::string out(utf16.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::int64_t Text::utf16Length(std::string_view utf8) {
    return static_cast<std::int64_t>(utf16(utf8).size());
}

std::int64_t Text::characterCount(std::string_view utf8) {
    // Pure ASCII is counted without conversion: its bytes, less one for each CR LF pair. "a\r\nb"
    // has four bytes and three characters.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::int64_t count = static_cast<std::int64_t>(utf8.size());
        for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
            if (utf8[i] == '\r' && utf8[i + 1] == '\n') --count;
        }
        return count;
    }
    return static_cast<std::int64_t>(characterBoundaries(utf16(utf8)).size()) - 1;
}

std::vector<std::string> Text::characters(std::string_view utf8) {
    const std::u16string text = utf16(utf8);
    const std::vector<int32_t> bounds = characterBoundaries(text);
    std::vector<std::string> out;
    out.reserve(bounds.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        out.push_back(Text::utf8(std::u16string_view(text).substr(static_cast<std::size_t>(bounds[i]),
                                                                   static_cast<std::size_t>(bounds[i + 1] - bounds[i]))));
    }
    return out;
}

std::string Text::characterAt(std::string_view utf8, std::int64_t offset) {
    // Clipping would give the same answer, since -1 + 1 ends at 0, but this avoids converting the
    // text.
    if (offset < 0) return {};
    return substring(utf8, offset, 1);
}

std::string Text::substring(std::string_view utf8, std::int64_t from, std::int64_t length) {
    return substringWithRange(utf8, utf16Range(utf8, from, length));
}

std::int64_t Text::indexOf(std::string_view text, std::string_view target, Search search, std::int64_t from) {
    if (target.empty()) return -1;
    from = std::max<std::int64_t>(from, 0);
    const std::u16string haystack = utf16(text);
    const std::u16string needle = utf16(target);
    return search == Search::literal ? literalIndexOf(haystack, needle, from)
                                     : canonicalIndexOf(haystack, needle, from);
}

// Clips in characters, then maps both ends through the boundaries. For "e" + U+0301 + "x", from 1
// and length 1 give location 2, length 1. A request outside the text gives an empty range at the
// nearer end, not a notFound one.
TextRange Text::utf16Range(std::string_view text, std::int64_t from, std::int64_t length) {
    const std::vector<int32_t> bounds = characterBoundaries(utf16(text));
    const auto count = static_cast<std::int64_t>(bounds.size()) - 1;
    // The part of [from, from + length) that lies in the text (no overflow for any input).
    const std::int64_t start = std::clamp<std::int64_t>(from, 0, count);
    std::int64_t end = start;
    if (length > 0 && from < count) {
        if (from >= 0) {
            // Comparing with count - from avoids adding first, which could overflow. With count 5,
            // from 3 and length 10, 10 exceeds 2, so end is 5.
            end = length > count - from ? count : from + length;
        } else {
            // The part before the text uses up length: from -2 with length 4 ends at 2, not 4.
            end = std::clamp<std::int64_t>(from + length, 0, count);  // negative plus positive: no overflow
        }
    }
    const int32_t startUnit = bounds[static_cast<std::size_t>(start)];
    return TextRange{startUnit, bounds[static_cast<std::size_t>(end)] - startUnit};
}

std::string Text::substringWithRange(std::string_view text, TextRange range) {
    if (!range.found() || range.location < 0 || range.length <= 0) return {};
    const std::u16string units = utf16(text);
    const auto size = static_cast<std::int64_t>(units.size());
    if (range.location >= size) return {};
    // Clips against what is left after location, so location + length is never computed and cannot
    // overflow. A range that cuts a surrogate pair yields U+FFFD for the half it takes.
    const std::int64_t length = std::min(range.length, size - range.location);
    return utf8(std::u16string_view(units).substr(static_cast<std::size_t>(range.location),
                                                  static_cast<std::size_t>(length)));
}

// Compares bytes, so a match may cover part of a character, such as the "e" before a combining
// mark.
std::string Text::replacingOccurrences(std::string_view text, std::string_view target,
                                       std::string_view replacement) {
    // An empty target would be found at every position without moving at forward, so the loop
    // would not end.
    if (target.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // The search resumes after the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t found; (found = text.find(target, at)) != std::string_view::npos; at = found + target.size()) {
        out.append(text.substr(at, found - at));
        out.append(replacement);
    }
    out.append(text.substr(at));
    return out;
}

bool Text::isMember(char32_t codePoint, CharacterSet set) {
    const bool newline = (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
                         codePoint == 0x2029;
    const bool whitespace =
        codePoint == 0x09 || (codePoint <= 0x10FFFF && u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR);
    switch (set) {
    case CharacterSet::whitespaces: return whitespace;
    case CharacterSet::newlines: return newline;
    case CharacterSet::whitespacesAndNewlines: return whitespace || newline;
    }
    return false;
}

bool Text::isInvisible(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        // One code point at a time, so a text of any length fits U8_NEXT's 32-bit offsets.
        const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, U8_MAX_LENGTH));
        int32_t next = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + at, next, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes.
        if (c < 0) return false;
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return false;
        at += static_cast<std::size_t>(next);
    }
    return true;
}

std::string Text::trimming(std::string_view text, CharacterSet set) {
    // Offsets here are int32_t, so longer text is returned untrimmed.
    if (text.size() > kMaxUnits) return std::string(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Ill-formed bytes stop the trimming at either end and are kept.
        if (c < 0 || !isMember(static_cast<char32_t>(c), set)) break;
        start = next;
    }
    int32_t end = length;
    // Stopping at start keeps the two scans from crossing; text made up of members alone ends as
    // "". With whitespaces, "\t a\n" becomes "a\n", because the line break is no member.
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isMember(static_cast<char32_t>(c), set)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace platform::foundation
