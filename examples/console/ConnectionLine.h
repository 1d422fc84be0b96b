#pragma once

#include "session/model/ConnectionState.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanta::console {

// What stays on the status line while the connection is down, after the notices of the moment
// have gone: that the console is offline, why, and when the library tries again, or that it is
// trying now. Nothing before a first failure (a start takes a while) nor once connected. Main
// thread.
class ConnectionLine {
public:
    // The connection failed for reason; the library tries again at retryAt (a local time).
    void failed(std::string reason, std::string retryAt);
    void stateChanged(ConnectionState state);
    // The line, then shorter forms of it; empty while nothing is down.
    std::vector<std::string> forms() const;

private:
    std::optional<std::string> reason_;
    std::string retryAt_;
    bool trying_ = false;
};

}  // namespace orvanta::console
