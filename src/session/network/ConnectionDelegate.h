#pragma once

#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace orvanta {

// What the message stream reports to (the session model).
class ConnectionDelegate {
public:
    virtual ~ConnectionDelegate() = default;

    // The protocol message an IQ stanza carried, read once by the stream: always a JSON object.
    virtual void messageReceived(const nlohmann::json& message) = 0;
    // The end of the connection; no error for a requested disconnection.
    virtual void disconnected(const std::optional<platform::foundation::Error>& error) = 0;
};

}  // namespace orvanta
