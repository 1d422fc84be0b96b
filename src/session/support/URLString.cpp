/*
 * Checks text against URL syntax in two passes, without changing it. The first looks at the
 * characters, the percent escapes and the number of fragment marks. The second cuts off the scheme
 * and the query, then has validAuthority() check what follows a double slash.
 */
#include "session/support/URLString.h"

namespace orvanta {

namespace {

// Written out by range, so the result does not depend on the locale as isalpha() would.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved, sub-delimiters and the delimiters that may stand inside a URL.
bool isURLCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '/': case '?': case '#': case '@': case '[': case ']':
        return true;
    default:
        return false;
    }
}

bool validAuthority(std::string_view authority) {
    // userinfo@host:port; brackets only around an IPv6 host.
    const auto at = authority.rfind('@');
    // Without an @ the whole text is host and port; the last @ counts, so an earlier one falls
    // into the user part.
    std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (at != std::string_view::npos && authority.substr(0, at).find_first_of("[]") != std::string_view::npos) {
        return false;
    }
    std::string_view port;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        if (hostPort.substr(1, close - 1).find_first_of("[]") != std::string_view::npos) return false;
        // For [::1]:80 the bracket closes at index 4, the rest is :80 and the port is 80.
        std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else {
        if (hostPort.find_first_of("[]") != std::string_view::npos) return false;
        const auto colon = hostPort.rfind(':');
        if (colon != std::string_view::npos) port = hostPort.substr(colon + 1);
    }
    // An empty port passes, so a host followed by a bare colon is accepted.
    for (char c : port) {
        if (!isDigit(c)) return false;
    }
    return true;
}

}  // namespace

bool URLString::isValid(std::string_view text) {
    if (text.empty()) return false;
    bool seenFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow: in a%2 the sign is at 1, and 1 + 2 reaches the size 3,
            // so it fails.
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!isURLCharacter(c)) return false;
        if (c == '#') {
            if (seenFragment) return false;
            seenFragment = true;
        }
    }

    // A scheme ends at the first ":" that comes before any "/", "?" or "#".
    std::string_view rest = text;
    const auto colon = text.find(':');
    const auto delimiter = text.find_first_of("/?#");
    // In a/b:c the slash at 1 comes before the colon at 3, so there is no scheme and the text is
    // read as relative.
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        std::string_view scheme = text.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front())) return false;
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
        }
        rest = text.substr(colon + 1);
    }

    std::string_view beforeQuery = rest.substr(0, rest.find_first_of("?#"));
    if (beforeQuery.substr(0, 2) == "//") {
        std::string_view authority = beforeQuery.substr(2);
        authority = authority.substr(0, authority.find('/'));
        if (!validAuthority(authority)) return false;
        // For //host/path the authority is host, and removing 2 + 4 characters leaves /path for
        // the bracket check.
        beforeQuery.remove_prefix(2 + authority.size());
    }
    // Brackets belong to the host only.
    return beforeQuery.find_first_of("[]") == std::string_view::npos;
}

}  // namespace orvanta
