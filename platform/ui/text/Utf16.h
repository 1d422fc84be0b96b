#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::ui {

// A range of UTF-16 code units, as the platform's text APIs count them.
struct TextRange {
    static constexpr std::size_t notFound = static_cast<std::size_t>(-1);

    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool contains(std::size_t index) const { return index >= location && index < end(); }
    bool isNotFound() const { return location == notFound; }
    // The part of this range that lies in [0, total).
    TextRange clamped(std::size_t total) const;
    TextRange intersection(const TextRange& other) const;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// UTF-8 text measured and cut in UTF-16 units. Malformed UTF-8 bytes count as one unit
// each (they stand for U+FFFD), so every function is total.
namespace utf16 {

std::size_t length(const std::string& utf8);
// Decodes the code point at byte i (i < size) and returns its byte length; a malformed byte
// decodes as U+FFFD of length 1. Inline: text layout calls it for every code point.
inline std::size_t decode(const std::string& s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    if (i + len > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    return len;
}

// Byte offset in utf8 of the UTF-16 index (clamped to the end; an index inside a
// surrogate pair maps to the start of its character).
std::size_t byteOffset(const std::string& utf8, std::size_t utf16Index);
// UTF-16 index of a byte offset (clamped).
std::size_t indexOfByte(const std::string& utf8, std::size_t byteOffset);
std::string substring(const std::string& utf8, TextRange range);
std::string replacing(const std::string& utf8, TextRange range, const std::string& replacement);

std::u16string toUtf16(const std::string& utf8);
std::string toUtf8(const std::u16string& utf16);

}  // namespace utf16

}  // namespace platform::ui
