#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/UrlError.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

namespace {
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

void HttpRequest::setHeader(std::string name, std::string value) {
    for (auto& [key, existing] : headers) {
        if (equalsIgnoringCase(key, name)) {
            existing = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

foundation::Error UrlError::make(long code, const std::string& description) {
    return foundation::Error(Domain, code, {{foundation::Error::LocalizedDescriptionKey, description}});
}

}  // namespace platform::net
