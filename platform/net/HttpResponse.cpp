/*
 * Looks fields up by name without regard to case; when a name is repeated, the first one wins.
 */
#include "platform/net/HttpResponse.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

bool HttpResponse::sameHeaderName(const std::string& a, const std::string& b) {
    // The sizes must match first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameHeaderName(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace platform::net
