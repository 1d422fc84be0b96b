/*
 * Gives each connection state its text, which ConnectionStateManager writes to its log.
 */
#include "session/model/ConnectionState.h"

namespace orvanta {

std::string_view name(ConnectionState state) {
    switch (state) {
    case ConnectionState::initial: return "initial";
    case ConnectionState::connectingSilently: return "connectingSilently";
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::stillConnecting: return "stillConnecting";
    case ConnectionState::connected: return "connected";
    case ConnectionState::failed: return "failed";
    case ConnectionState::closed: return "closed";
    case ConnectionState::noNetwork: return "noNetwork";
    }
    // Only a value outside the enumerators gets here; without a default case, compilers can warn
    // when a new state is left out.
    return "initial";
}

}  // namespace orvanta
