#pragma once

#include <optional>
#include <string_view>

namespace orvanta {

// The methods of the library's own HTTP requests; the raw value is the request's method.
enum class HTTPMethod {
    PUT,
    POST,
    GET,
};

// "PUT", "POST" or "GET"; also how a method prints.
std::string_view rawValue(HTTPMethod method);
// Exactly one of the three texts, letter case included; nothing for any other text.
std::optional<HTTPMethod> httpMethodFromRaw(std::string_view text);

}  // namespace orvanta
