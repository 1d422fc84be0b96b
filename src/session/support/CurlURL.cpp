/*
 * Reads addresses through curl's URL API. parse() puts the text into a fresh handle, set() can
 * then resolve a second text against it, and part() copies out the piece wanted; a failure on the
 * way comes out as nullopt.
 */
#include "session/support/CurlURL.h"

#include <curl/curl.h>

#include <memory>

namespace orvanta {

namespace {

struct UrlHandle {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Url = std::unique_ptr<CURLU, UrlHandle>;

// A NUL would end the C string early and let curl judge only the front of the text, so it is
// refused first.
bool set(CURLU* handle, std::string_view text) {
    return text.find('\0') == std::string_view::npos &&
           curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

Url parse(std::string_view url) {
    Url handle(curl_url());
    if (!handle || !set(handle.get(), url)) return nullptr;
    return handle;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    // curl allocates the text, so it is copied and then given back with curl_free().
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

std::optional<std::string> CurlURL::normalized(std::string_view url, std::optional<std::string_view> reference) {
    auto handle = parse(url);
    // Setting a relative reference on a filled handle resolves it: path /x/y with reference z
    // gives /x/z.
    if (!handle || (reference && !set(handle.get(), *reference))) return std::nullopt;
    return part(handle.get(), CURLUPART_URL);
}

std::optional<std::pair<std::string, std::string>> CurlURL::schemeAndHost(std::string_view url) {
    auto handle = parse(url);
    if (!handle) return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return std::pair{std::move(*scheme), std::move(*host)};
}

}  // namespace orvanta
