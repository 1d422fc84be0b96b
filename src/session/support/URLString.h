#pragma once

#include <string_view>

namespace orvanta {

// Whether a text reads as a URL the way the platform's URL-from-string does: only the
// characters a URL may hold (no blanks, no characters outside ASCII, no stray "%"), a scheme
// that starts with a letter, at most one "#", brackets only around a host, digits only in the
// port. No escaping is added: a text that needs it is not a URL.
class URLString {
public:
    URLString() = delete;

    static bool isValid(std::string_view text);
};

}  // namespace orvanta
