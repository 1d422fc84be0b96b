#include "linkpreview/PreviewURL.h"

#include "session/support/DescriptionText.h"

#include <curl/curl.h>

#include <memory>

namespace orvanta {

namespace {

struct UrlHandle {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Url = std::unique_ptr<CURLU, UrlHandle>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// Parsed as given: no scheme guessed, any scheme accepted.
Url parse(std::string_view url) {
    if (url.find('\0') != std::string_view::npos) return nullptr;
    Url handle(curl_url());
    if (!handle) return nullptr;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

}  // namespace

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
    return found && (*found == "http" || *found == "https") && parse(url) != nullptr;
}

std::optional<std::string> PreviewURL::resolve(std::string_view base, std::string_view reference) {
    if (reference.find('\0') != std::string_view::npos) return std::nullopt;
    auto handle = parse(base);
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    return part(handle.get(), CURLUPART_URL);
}

std::string PreviewURL::forLog(std::string_view url) { return DescriptionText::urlForLog(url); }

}  // namespace orvanta
