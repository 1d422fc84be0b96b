#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace orvanta {

// What the message stream reports to (the session model).
class ConnectionDelegate {
public:
    virtual ~ConnectionDelegate() = default;

    // The text of an IQ stanza that arrived: one protocol message in JSON.
    virtual void messageReceived(const std::string& json) = 0;
    // The end of the connection; no error for a requested disconnection.
    virtual void disconnected(const std::optional<platform::foundation::Error>& error) = 0;
};

}  // namespace orvanta
