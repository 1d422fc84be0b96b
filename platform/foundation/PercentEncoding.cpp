/*
 * Percent-encodes text for a chosen part of a URL or for a file name, and decodes it again.
 * Encoding works byte by byte, with isAllowed deciding what stays literal, except that a path
 * segment made only of dots is escaped whole. Decoding is strict: a malformed escape or a result
 * that is not valid UTF-8 gives nothing.
 */
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/HexDigit.h"
#include "platform/foundation/Utf8.h"

#include <cstdint>

namespace platform::foundation {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isAllowed(unsigned char c, PercentEncoding::Allowed allowed, bool first) {
    using Allowed = PercentEncoding::Allowed;
    if (allowed == Allowed::FileName) {
        // A dot stays literal except in first place: ".a" becomes "%2Ea", while "a.b" is
        // unchanged.
        if (c == '.') return !first;
        return c != '~' && isUnreserved(c);
    }
    if (isUnreserved(c)) return true;
    const std::string_view subDelimiters = "!$&'()*+,;=";
    switch (allowed) {
    case Allowed::Unreserved:
    case Allowed::UnreservedPathSegment:
    case Allowed::FileName:
        return false;
    case Allowed::QueryValue:
        // Leaves out '&', '=' and '+', which a whole query may hold: the first two delimit pairs,
        // and form decoding reads '+' as a space.
        return std::string_view("!$'()*,;:@/?").find(static_cast<char>(c)) != std::string_view::npos;
    case Allowed::Query:
        return subDelimiters.find(static_cast<char>(c)) != std::string_view::npos || c == ':' || c == '@' ||
               c == '/' || c == '?';
    case Allowed::PathSegment:
        return subDelimiters.find(static_cast<char>(c)) != std::string_view::npos || c == ':' || c == '@';
    case Allowed::Path:
        return subDelimiters.find(static_cast<char>(c)) != std::string_view::npos || c == ':' || c == '@' ||
               c == '/';
    }
    return false;
}

bool isDotsOnlySegment(std::string_view text, PercentEncoding::Allowed allowed) {
    using Allowed = PercentEncoding::Allowed;
    if (allowed != Allowed::PathSegment && allowed != Allowed::UnreservedPathSegment) return false;
    return !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

std::string PercentEncoding::encode(std::string_view text, Allowed allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Decided once for the whole text: ".." as a segment becomes "%2E%2E", while "a.." keeps its
    // dots.
    const bool escapeAll = isDotsOnlySegment(text, allowed);
    std::string encoded;
    encoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, a byte from 0x80 up could be negative and index outside digits below.
        // The two bytes of "é" come out as "%C3%A9".
        const auto c = static_cast<unsigned char>(text[i]);
        if (!escapeAll && isAllowed(c, allowed, i == 0)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[c >> 4]);
            encoded.push_back(digits[c & 0x0F]);
        }
    }
    return encoded;
}

std::optional<std::string> PercentEncoding::decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%4" has size 2 and fails at i = 0, "%41" has size 3 and passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        // Steps over the digits, and the loop steps over the '%'. Output is not scanned again, so
        // "%2541" gives "%41", not "A".
        i += 2;
    }
    // Checked on the finished text, since one character's bytes may be spread over several
    // escapes.
    if (!isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace platform::foundation
