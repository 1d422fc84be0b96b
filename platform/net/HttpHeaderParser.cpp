/*
 * Turns header lines into response fields one at a time, then works out from the collected fields
 * how long the answer may be reused.
 */
#include "platform/net/HttpHeaderParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace platform::net {

void HttpHeaderParser::readLine(std::string_view line, HttpResponse& response) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        response.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        // A value made only of blanks becomes empty, and the field is still added.
        const auto start = value.find_first_not_of(" \t");
        value.remove_prefix(start == std::string_view::npos ? value.size() : start);
        response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
}

std::optional<double> HttpHeaderParser::cacheLifetime(const HttpResponse& response) {
    auto control = response.header("Cache-Control");
    if (!control) return std::nullopt;
    std::string text = *control;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text.find("no-store") != std::string::npos || text.find("no-cache") != std::string::npos) return std::nullopt;
    auto at = text.find("max-age=");
    if (at == std::string::npos) return std::nullopt;
    // The 8 skips "max-age=", so "public, max-age=600" gives 600; without digits strtod returns 0,
    // which the next check refuses.
    double seconds = std::strtod(text.c_str() + at + 8, nullptr);
    // Negated so that NaN, which strtod can return, is refused along with zero and negative
    // numbers.
    if (!(seconds > 0)) return std::nullopt;
    return std::min(seconds, 86400.0 * 365);
}

}  // namespace platform::net
