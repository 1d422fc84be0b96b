#pragma once

#include <stdexcept>
#include <string>

namespace orvanta::backend {

// A request the service refuses: the HTTP status (4xx) and the reason given to the caller.
// Thrown inside the back end only; the HTTP layer turns it into the answer.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}

    int status() const { return status_; }
    std::string reason() const { return what(); }

private:
    int status_;
};

}  // namespace orvanta::backend
