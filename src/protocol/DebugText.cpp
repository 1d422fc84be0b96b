/*
 * Gives values the text forms used in descriptions. The optional overloads and optionalDate()
 * format the inner value first and leave the Optional(...) notation to wrapped(), so that notation
 * is defined in one place.
 */
#include "protocol/DebugText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace orvanta {

std::string DebugText::quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                std::array<char, 8> escaped{};
                std::snprintf(escaped.data(), escaped.size(), "\\u{%x}", static_cast<unsigned>(c));
                out += escaped.data();
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string DebugText::date(double secondsSince1970) {
    // Years 1 to 9999 only: beyond them the calendar text would be meaningless, and the range
    // check keeps the conversion to time_t defined for any number the wire can carry.
    constexpr double earliest = -62135596800.0;  // 0001-01-01 00:00:00 UTC
    constexpr double latest = 253402300799.0;    // 9999-12-31 23:59:59 UTC
    // NaN fails both range comparisons, so the finiteness test is what catches it. Such values are
    // printed as a plain number of seconds.
    if (!std::isfinite(secondsSince1970) || secondsSince1970 < earliest || secondsSince1970 > latest) {
        std::array<char, 64> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "%.17g s since 1970", secondsSince1970);
        return buffer.data();
    }
    // Rounds down, not toward zero, so times before 1970 keep the right second: -0.5 becomes -1,
    // shown as 1969-12-31 23:59:59, not 1970-01-01 00:00:00.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm utc{};
    gmtime_r(&whole, &utc);
    std::array<char, 40> buffer{};
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer.data();
}

std::string DebugText::optional(const std::optional<std::string>& text) {
    return text ? wrapped(true, quoted(*text)) : std::string(nil);
}

std::string DebugText::optional(const std::optional<std::int64_t>& value) {
    return value ? wrapped(true, std::to_string(*value)) : std::string(nil);
}

std::string DebugText::optional(const std::optional<bool>& value) {
    return value ? wrapped(true, *value ? "true" : "false") : std::string(nil);
}

std::string DebugText::optional(const std::optional<NumberValue>& value) {
    return value ? wrapped(true, value->description()) : std::string(nil);
}

std::string DebugText::optionalDate(const std::optional<double>& secondsSince1970) {
    return secondsSince1970 ? wrapped(true, date(*secondsSince1970)) : std::string(nil);
}

std::string DebugText::wrapped(bool present, std::string_view text) {
    if (!present) return std::string(nil);
    std::string out = "Optional(";
    out += text;
    out += ')';
    return out;
}

}  // namespace orvanta
