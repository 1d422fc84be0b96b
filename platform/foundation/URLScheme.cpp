/*
 * Reads schemes by comparing ASCII letters only, independent of locale. of() extracts and checks a
 * scheme, while is() and remainder() test for a known one without building a string.
 */
#include "platform/foundation/URLScheme.h"

namespace platform::foundation {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string> URLScheme::of(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    scheme.reserve(colon);
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Refuses "1a:b" for its leading digit and "a/b:c" for the slash before the colon.
        if (!isAlpha(c) && (i == 0 || !other)) return std::nullopt;
        scheme.push_back(lower(c));
    }
    return scheme;
}

bool URLScheme::is(std::string_view address, std::string_view scheme) {
    return remainder(address, scheme).has_value();
}

std::optional<std::string_view> URLScheme::remainder(std::string_view address, std::string_view scheme) {
    // The size test comes first so that the colon's index lies inside address.
    if (scheme.empty() || address.size() <= scheme.size() || address[scheme.size()] != ':') return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (lower(address[i]) != scheme[i]) return std::nullopt;
    // A view into address, valid only as long as its text. "mailto:" gives an empty view, which
    // still counts as a match.
    return address.substr(scheme.size() + 1);
}

}  // namespace platform::foundation
