#pragma once

#include "support/HttpsTestServer.h"

#include <thread>

namespace orvanta::testing {

// Starts the server and returns once it accepts: a server stopped before its loop runs would
// never see the stop.
inline void startReady(HttpsTestServer& server) {
    server.start();
    while (!server.server().is_running()) std::this_thread::yield();
}

}  // namespace orvanta::testing
