#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

struct HttpResponse {
    long statusCode = 0;
    std::string url;  // after redirects
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // empty for downloads to a file

    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
    // Header value by case-insensitive name.
    std::optional<std::string> header(const std::string& name) const;
    // Header names compare without regard to ASCII case.
    static bool sameHeaderName(const std::string& a, const std::string& b);
};

}  // namespace platform::net
