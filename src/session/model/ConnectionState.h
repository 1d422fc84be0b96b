#pragma once

#include <string_view>

namespace orvanta {

// The session's connection state, as the session model and the connection state manager
// report it to the screens. The order is the hash value (0 to 7).
enum class ConnectionState {
    initial,
    connectingSilently,
    connecting,
    stillConnecting,
    connected,
    failed,
    closed,
    noNetwork,
};

// The case's name as written above ("connectingSilently").
std::string_view name(ConnectionState state);

}  // namespace orvanta
