/*
 * Measures, cuts and converts UTF-8 strings by UTF-16 index, and does the arithmetic of the ranges
 * that name those indices. The functions that read UTF-8 walk it with decode(), which moves on by
 * at least one byte, so their loops end on malformed input too. An index becomes a byte offset by
 * counting from the start of the string, so a lookup far into a long text costs more than one near
 * its start. No state is kept between calls.
 */
#include "platform/ui/text/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::ui {

TextRange TextRange::clamped(std::size_t total) const {
    // A start at or past the end, notFound included, gives the empty range at total.
    if (location >= total) {
        return {total, 0};
    }
    // The length is held against the room left, not location + length against total, because that
    // sum could wrap. With a total of 5, {3, 10} becomes {3, 2}.
    return {location, std::min(length, total - location)};
}

TextRange TextRange::intersection(const TextRange& other) const {
    const std::size_t start = std::max(location, other.location);
    const std::size_t stop = std::min(end(), other.end());
    // Ranges that lie apart or only touch give an empty range at the later start: {0, 3} and {3,
    // 2} give {3, 0}.
    if (stop <= start) {
        return {start, 0};
    }
    return {start, stop - start};
}

namespace utf16 {

namespace {

std::size_t units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::size_t length(const std::string& utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // ASCII, eight bytes at a time: a long message is mostly that.
        if (i + 8 <= utf8.size()) {
            std::uint64_t word;
            std::memcpy(&word, utf8.data() + i, sizeof word);
            // No high bit set in the eight bytes means eight ASCII characters of one unit each.
            // The test does not depend on byte order, and memcpy makes the read legal at an
            // unaligned address.
            if ((word & 0x8080808080808080ull) == 0) {
                n += 8;
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++n;
            ++i;
            continue;
        }
        char32_t cp;
        i += decode(utf8, i, cp);
        n += units(cp);
    }
    return n;
}

std::size_t byteOffset(const std::string& utf8, std::size_t utf16Index) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        const std::size_t len = decode(utf8, i, cp);
        // The character that would step past the index is the one that holds it. In "a" followed
        // by U+1F600, indices 1 and 2 both give byte 1, and index 3 gives the end, byte 5.
        if (n + units(cp) > utf16Index) {
            return i;
        }
        n += units(cp);
        i += len;
    }
    return utf8.size();
}

std::size_t indexOfByte(const std::string& utf8, std::size_t byteOffset) {
    std::size_t n = 0;
    std::size_t i = 0;
    // An offset inside a character counts that character whole, since the loop stops only between
    // characters.
    while (i < utf8.size() && i < byteOffset) {
        char32_t cp;
        i += decode(utf8, i, cp);
        n += units(cp);
    }
    return n;
}

std::string substring(const std::string& utf8, TextRange range) {
    const std::size_t begin = byteOffset(utf8, range.location);
    const std::size_t end = byteOffset(utf8, range.location + range.length);
    // Should location + length wrap round, end falls before begin; the result is then empty
    // instead of a huge count.
    return utf8.substr(begin, end > begin ? end - begin : 0);
}

std::string replacing(const std::string& utf8, TextRange range, const std::string& replacement) {
    const std::size_t begin = byteOffset(utf8, range.location);
    const std::size_t end = std::max(begin, byteOffset(utf8, range.location + range.length));
    std::string out;
    out.reserve(utf8.size() - (end - begin) + replacement.size());
    out.append(utf8, 0, begin);
    out.append(replacement);
    out.append(utf8, end, std::string::npos);
    return out;
}

std::u16string toUtf16(const std::string& utf8) {
    std::u16string out;
    // Enough for the whole result: a character never has more UTF-16 units than UTF-8 bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += decode(utf8, i, cp);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose top ten bits give 0xD83D and whose low ten bits give
            // 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate counts only with a low one right after it, and both are then consumed.
        // A surrogate left alone becomes U+FFFD, as it has no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace utf16

}  // namespace platform::ui
