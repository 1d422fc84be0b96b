/*
 * Reads a colour text in two steps: the digits after "#" are scanned into one number, and their
 * count then decides how that number is cut into components. Both are needed, because the number
 * alone loses leading zeros. Each failure along the way is logged and ends in the same opaque
 * black.
 */
#include "foundation/additions/ColorHex.h"

#include "foundation/logging/LogsManager.h"
#include "platform/foundation/HexDigit.h"
#include "platform/foundation/Text.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace orvanta {

namespace {

using platform::foundation::hexDigitValue;
using platform::foundation::Text;
using platform::ui::Color;

// A hexadecimal number from the start of text, read as the platform's scanner reads one:
// white space and line breaks skipped, an optional 0x or 0X, then digits up to the first
// character that is none. Too many digits saturate. Nothing when no digit can be read.
std::optional<std::uint64_t> scanHexLongLong(std::string_view text) {
    const std::u16string units = Text::utf16(text);
    std::size_t at = 0;
    while (at < units.size() && Text::isMember(units[at], Text::CharacterSet::whitespacesAndNewlines)) ++at;
    // The prefix is skipped only when a hexadecimal digit follows it. In "0xg" the scan starts at
    // the 0 and stops at the x, giving 0 rather than nothing.
    if (at + 2 < units.size() && units[at] == u'0' && (units[at + 1] == u'x' || units[at + 1] == u'X') &&
        hexDigitValue(units[at + 2]) >= 0) {
        at += 2;
    }
    std::uint64_t value = 0;
    bool read = false;
    bool overflow = false;
    for (; at < units.size(); ++at) {
        const int digit = hexDigitValue(units[at]);
        if (digit < 0) break;
        read = true;
        // Tested before the shift, which would push the top four bits out. Sixteen digits always
        // fit; a seventeenth after a non-zero first digit sets the flag, and it stays set.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    // Tells a text without digits from one that really reads as zero, such as "000".
    if (!read) return std::nullopt;
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

// Cuts out bits bits above shift and scales them to 0 to 1. For "#F08" the shifts 8, 4 and 0 give
// 15/15, 0/15 and 8/15.
double component(std::uint64_t value, unsigned shift, unsigned bits) {
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    return static_cast<double>((value >> shift) & mask) / static_cast<double>(mask);
}

}  // namespace

Color ColorHex::color(std::string_view hexColor) {
    const Color black(0.0, 0.0, 0.0, 1.0);
    if (hexColor.empty() || hexColor.front() != '#') {
        QVLOG_TRACE("Invalid RGB string, missing '#' as prefix");
        return black;
    }
    const std::string_view digits = hexColor.substr(1);
    const auto value = scanHexLongLong(digits);
    if (!value) {
        QVLOG_TRACE("Scan hex error");
        return black;
    }
    // "00F" and "000F" both scan to 15, yet the first is opaque blue and the second opaque black,
    // its F being the alpha.
    switch (Text::characterCount(digits)) {
    case 3: return Color(component(*value, 8, 4), component(*value, 4, 4), component(*value, 0, 4), 1.0);
    case 4:
        return Color(component(*value, 12, 4), component(*value, 8, 4), component(*value, 4, 4),
                     component(*value, 0, 4));
    case 6: return Color(component(*value, 16, 8), component(*value, 8, 8), component(*value, 0, 8), 1.0);
    case 8:
        return Color(component(*value, 24, 8), component(*value, 16, 8), component(*value, 8, 8),
                     component(*value, 0, 8));
    default:
        QVLOG_TRACE("Invalid RGB string, number of characters after '#' should be either 3, 4, 6 or 8");
        return black;
    }
}

}  // namespace orvanta
