/*
 * Checks single outside values by their bytes, without regard to locale. The identifier and number
 * checks report a failure through refuse, which builds an ApiError(400) from the value's name and
 * the problem, while the isUuid, isUtf8 and isLowerHex tests only return a bool. identifier relies
 * on isUtf8, and numberText hands its whole part to integerText.
 */
#include "tools/backend/InputCheck.h"

#include "tools/backend/ApiError.h"

#include "platform/foundation/UUID.h"

#include <charconv>
#include <limits>

namespace orvanta::backend {

namespace {

[[noreturn]] void refuse(std::string_view what, std::string_view problem) {
    throw ApiError(400, std::string(what) + " " + std::string(problem));
}

}  // namespace

// Returns a reference to the argument itself, so a result taken from a temporary must not be kept
// beyond the full expression.
const std::string& InputCheck::identifier(const std::string& value, std::string_view what) {
    if (value.empty()) refuse(what, "is empty");
    // The message spells out the limit, so it has to change together with MaxIdentifierBytes.
    if (value.size() > MaxIdentifierBytes) refuse(what, "is longer than 256 bytes");
    if (!isUtf8(value)) refuse(what, "is not valid UTF-8");
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) refuse(what, "holds a control character");
    }
    return value;
}

std::int64_t InputCheck::integerText(const std::string& value, std::string_view what) {
    std::int64_t result = 0;
    const char* begin = value.data();
    const char* end = value.data() + value.size();
    if (value.empty() || value == "-" || value.front() == '+') refuse(what, "is not a decimal integer");
    // from_chars skips no spaces and stops at the first character that is no digit. "12a"
    // therefore parses as 12 with ptr before end and is refused below, while 9223372036854775808
    // is one too large and reported as out of range.
    const auto [ptr, ec] = std::from_chars(begin, end, result);
    if (ec == std::errc::result_out_of_range) refuse(what, "is out of range");
    if (ec != std::errc() || ptr != end) refuse(what, "is not a decimal integer");
    return result;
}

// The fraction is checked and then dropped, which truncates toward zero: "-1500.75" gives -1500
// and "-0.5" gives 0. Digits are needed on both sides of the point, so ".5" and "5." are refused,
// as is "1.2.3", whose fraction holds a second point.
std::int64_t InputCheck::numberText(const std::string& value, std::string_view what) {
    const auto dot = value.find('.');
    if (dot == std::string::npos) return integerText(value, what);
    const std::string whole = value.substr(0, dot);
    const std::string fraction = value.substr(dot + 1);
    if (fraction.empty() || whole.empty() || whole == "-") refuse(what, "is not a decimal number");
    for (char c : fraction) {
        if (c < '0' || c > '9') refuse(what, "is not a decimal number");
    }
    return integerText(whole, what);
}

bool InputCheck::isUuid(std::string_view value) { return platform::foundation::UUID::parse(value).has_value(); }

bool InputCheck::isUtf8(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size()) {
        const auto c = static_cast<unsigned char>(value[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        // The lead byte gives the sequence length and the first bits of the code point. A stray
        // continuation byte such as 0x80 fits no pattern and fails.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            length = 2;
            point = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            point = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it.
        if (i + length > value.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(value[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: for 0xc3 0xa9, 3 shifted by six plus 0x29
            // gives 0xe9.
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((length == 2 && point < 0x80) || (length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
            point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool InputCheck::isLowerHex(std::string_view value) {
    // Two digits stand for one byte, so an odd length cannot be whole bytes.
    if (value.size() < 2 || value.size() % 2 != 0) return false;
    for (char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace orvanta::backend
