#pragma once

#include <string>

namespace orvanta {

// What the session reads of the local consumer's stored user.
class SessionUser {
public:
    virtual ~SessionUser() = default;
    // The consumer id the back end knows.
    virtual std::string uid() const = 0;
};

}  // namespace orvanta
