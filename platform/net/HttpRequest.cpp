/*
 * Replaces the first field whose name matches in any case, keeping its place and spelling, or else
 * appends a new one.
 */
#include "platform/net/HttpRequest.h"

#include "platform/net/HttpResponse.h"

namespace platform::net {

void HttpRequest::setHeader(std::string name, std::string value) {
    for (auto& [key, existing] : headers) {
        if (HttpResponse::sameHeaderName(key, name)) {
            existing = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace platform::net
