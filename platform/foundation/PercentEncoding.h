#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Percent-encoding of UTF-8 text for URLs (RFC 3986), with upper-case hexadecimal digits.
class PercentEncoding {
public:
    // Which characters stay as they are; every other byte becomes %XX.
    enum class Allowed {
        // Letters, digits and "-._~" only.
        Unreserved,
        // One value of a query: also "!$'()*,;:@/?", but never "&", "=", "+" or "#".
        QueryValue,
        // A whole query: every query character, "&", "=" and "+" included.
        Query,
        // One path segment: also "!$&'()*+,;=:@", never "/". A text of only dots is encoded
        // whole, so that it never reads as "." or "..", which a client removes with the segment
        // before it.
        PathSegment,
        // One path segment of letters, digits and "-._~" only; a text of only dots is encoded
        // whole, as in PathSegment.
        UnreservedPathSegment,
        // A path: a segment's characters and "/".
        Path,
        // A file name made from outside text: letters, digits, "-", "_" and "."; a leading
        // "." is encoded too, so the result is never hidden, ".", ".." or empty-looking.
        FileName,
    };

    static std::string encode(std::string_view text, Allowed allowed);
    // Decodes every %XX; nullopt for a malformed escape or a result that is not UTF-8.
    // "+" stays "+".
    static std::optional<std::string> decode(std::string_view text);
};

}  // namespace platform::foundation
