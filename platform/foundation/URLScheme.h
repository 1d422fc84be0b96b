#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The scheme that starts an address (RFC 3986: a letter, then letters, digits, "+", "-" or ".",
// then ":"). Schemes are case-insensitive: "MAILTO:" is a mail address as "mailto:" is.
class URLScheme {
public:
    URLScheme() = delete;

    // The scheme in lower case; nothing when the address does not start with one.
    static std::optional<std::string> of(std::string_view address);
    // Whether the address's scheme is `scheme` (given in lower case), in any case.
    static bool is(std::string_view address, std::string_view scheme);
    // What follows "scheme:" when the address has that scheme, in any case.
    static std::optional<std::string_view> remainder(std::string_view address, std::string_view scheme);
};

}  // namespace platform::foundation
