#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <string>

namespace orvanta {

// Why an attempt to open the session failed, in a few words a person can act on ("server
// refused", "certificate not trusted", "stream timed out"), from the error the transport or the
// message stream reported. A named cause is at most MaxNamedLength characters, so that a host's
// narrow status line holds it with the time of the next attempt; an error of no known kind
// keeps its own description.
class ConnectionFailure {
public:
    static constexpr std::size_t MaxNamedLength = 23;
    static std::string reason(const platform::foundation::Error& error);
};

}  // namespace orvanta
