/*
 * Converts between bytes and padded Base64 text, three bytes to four symbols. Encoding indexes the
 * alphabet with 6-bit groups, and decoding uses a reverse table built from that same alphabet at
 * compile time, so the two directions cannot drift apart. Decoding is strict: a bad length, a
 * foreign symbol or non-zero spare bits give nullopt instead of partial output.
 */
#include "platform/foundation/Base64.h"

#include <array>
#include <cstdint>

namespace platform::foundation {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries are 0 to 63 for alphabet symbols and -1 for every other byte. Indexes go through
// unsigned char because a plain char may be negative.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::string Base64::encode(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // For "Man" the chunk is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const std::uint32_t chunk = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                    (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                    static_cast<std::uint8_t>(bytes[i + 2]);
        text.push_back(alphabet[(chunk >> 18) & 63]);
        text.push_back(alphabet[(chunk >> 12) & 63]);
        text.push_back(alphabet[(chunk >> 6) & 63]);
        text.push_back(alphabet[chunk & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: a lone "M" gives 0x4D0000, so groups 19 and 16, and
        // the text "TQ==".
        std::uint32_t chunk = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2) chunk |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        text.push_back(alphabet[(chunk >> 18) & 63]);
        text.push_back(alphabet[(chunk >> 12) & 63]);
        text.push_back(rest == 2 ? alphabet[(chunk >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::string> Base64::decode(std::string_view text, bool ignoreWhitespace) {
    std::string symbols;
    if (ignoreWhitespace) {
        symbols.reserve(text.size());
        for (char c : text) {
            if (!isWhitespace(c)) symbols.push_back(c);
        }
        // symbols is declared outside this block because text views it from here on.
        text = symbols;
    }
    // Unpadded text is refused here. Passing also means that non-empty text has at least four
    // characters, so looking at the second to last below is valid.
    if (text.size() % 4 != 0) return std::nullopt;

    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    const std::size_t dataLength = text.size() - padding;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const int value = decodeTable[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;  // includes a "=" before the end
        // Older bits may shift out at the top; only the low bits counted by bits are still needed.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // "TQ==" supplies 12 bits: 8 become "M" and 4 zero bits remain. "TR==" would leave 0001
        // and is refused after the loop.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, or two texts would decode to the same bytes.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

}  // namespace platform::foundation
