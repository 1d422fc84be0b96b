/*
 * Finds headers by name and reduces the content type to a bare form for comparison, going through
 * the case-blind lookup.
 */
#include "tools/backend/ServiceRequest.h"

#include <algorithm>
#include <cctype>

namespace orvanta::backend {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::string ServiceRequest::header(const std::string& name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (lower(key) == wanted) return value;
    }
    return {};
}

std::string ServiceRequest::mediaType() const {
    std::string type = header("Content-Type");
    // Without a ';' find gives npos and substr keeps the whole text. "Text/HTML ; charset=utf-8"
    // is cut to "Text/HTML ", then trimmed and lowered to "text/html".
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
    return lower(type);
}

}  // namespace orvanta::backend
