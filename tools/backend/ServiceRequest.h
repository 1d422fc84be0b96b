#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvanta::backend {

// One HTTP request as the service's handlers see it (independent of the HTTP server library).
struct ServiceRequest {
    std::string method;
    std::string path;  // without the query, percent-decoded
    std::multimap<std::string, std::string> params;  // decoded query
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::string rawPath;  // without the query, as sent: "%2F" inside a segment is not a "/"

    // The first value of a header, by case-insensitive name; empty when absent.
    std::string header(const std::string& name) const;
    // The media type of "Content-Type" without parameters, lower-cased.
    std::string mediaType() const;
};

// The answer of a handler.
struct ServiceReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Bytes of the body sent before the connection is closed; the whole body when not set.
    std::optional<std::size_t> cutAt;
};

}  // namespace orvanta::backend
