#include "session/support/DescriptionText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <curl/curl.h>

namespace orvanta {

std::string DescriptionText::number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

std::string DescriptionText::error(const platform::foundation::Error& error) {
    std::string text = "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code());
    if (auto message = error.stringValue("Message")) {
        text += " \"" + *message + "\"";
    } else if (auto description = error.stringValue(platform::foundation::Error::LocalizedDescriptionKey)) {
        text += " \"" + *description + "\"";
    }
    return text;
}

std::string DescriptionText::error(const std::optional<platform::foundation::Error>& error) {
    return error ? DescriptionText::error(*error) : std::string("nil");
}

std::string DescriptionText::date(double secondsSince1970) {
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    if (!gmtime_r(&whole, &parts)) return std::to_string(secondsSince1970);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

std::string DescriptionText::urlWithoutQuery(const std::string& url) {
    const auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string DescriptionText::urlForLog(std::string_view url) {
    if (url.find('\0') != std::string_view::npos) return "<url>";
    const std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return "<url>";
    }
    const auto part = [&handle](CURLUPart which) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string value(text);
        curl_free(text);
        return value;
    };
    const auto scheme = part(CURLUPART_SCHEME);
    const auto host = part(CURLUPART_HOST);
    if (!scheme || !host) return "<url>";
    return *scheme + "://" + *host;
}

}  // namespace orvanta
