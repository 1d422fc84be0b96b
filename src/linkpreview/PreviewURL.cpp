#include "linkpreview/PreviewURL.h"

#include "session/support/CurlURL.h"

namespace orvanta {

std::optional<std::string> PreviewURL::scheme(std::string_view url) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string value;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && (i == 0 || !other)) return std::nullopt;
        value.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return value;
}

bool PreviewURL::isHttp(std::string_view url) {
    const auto found = scheme(url);
    return found && (*found == "http" || *found == "https") && CurlURL::normalized(url);
}

std::optional<std::string> PreviewURL::resolve(std::string_view base, std::string_view reference) {
    return CurlURL::normalized(base, reference);
}

}  // namespace orvanta
