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
// decodes as U+FFFD of length 1.
std::size_t decode(const std::string& utf8, std::size_t i, char32_t& cp);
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
