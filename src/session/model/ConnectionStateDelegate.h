#pragma once

#include "session/model/ConnectionState.h"

namespace orvanta {

// Receives the connection state of the session (the conversation screens).
class ConnectionStateDelegate {
public:
    virtual ~ConnectionStateDelegate() = default;
    virtual void connectionStateChanged(ConnectionState state) = 0;
};

}  // namespace orvanta
