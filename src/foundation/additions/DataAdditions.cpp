/*
 * Writes bytes as lower-case hexadecimal text; the string_view overload only reinterprets its
 * characters as bytes for the span one.
 */
#include "foundation/additions/DataAdditions.h"

namespace orvanta {

std::string DataAdditions::hexString(std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (const std::uint8_t byte : data) {
        // High half first: 0xAB gives 10, "a", then 11, "b".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string DataAdditions::hexString(std::string_view bytes) {
    return hexString(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace orvanta
