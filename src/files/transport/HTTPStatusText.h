#pragma once

#include <string>

namespace orvanta {

// The platform's wording of an HTTP status, lower case ("not found", "internal server error").
class HTTPStatusText {
public:
    HTTPStatusText() = delete;

    static std::string localizedString(long statusCode);
};

}  // namespace orvanta
