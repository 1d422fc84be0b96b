#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace orvanta {

// Why an attempt to open the session failed, in a few words a person can act on ("server
// unreachable", "TLS certificate not trusted", "authentication refused"), from the error the
// transport or the message stream reported.
class ConnectionFailure {
public:
    static std::string reason(const platform::foundation::Error& error);
};

}  // namespace orvanta
