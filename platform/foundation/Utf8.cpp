/*
 * Checks UTF-8 in one pass: runs of ASCII are skipped by the word, and other characters are
 * decoded to their code point and range-checked. Empty text is valid.
 */
#include "platform/foundation/Utf8.h"

#include <cstdint>
#include <cstring>

namespace platform::foundation {

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain ASCII, the common case, eight bytes at a time.
        while (text.size() - i >= 8) {
            // Copied because the text may not be aligned for a 64-bit read.
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t point = 0;
        // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // Cut short: E2 82 at the end leaves 2 bytes where 3 are needed.
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // E2 82 AC gives 0x20AC and passes; ED A0 80 gives 0xD800, a surrogate, and fails.
        if ((extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000) || point > 0x10FFFF ||
            (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace platform::foundation
