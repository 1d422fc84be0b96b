#pragma once

#include <sys/types.h>

namespace orvanta::testing {

// Client connections of this machine to the port that are open at both ends, as the kernel
// lists them. A connection whose server end has closed is no longer counted (it waits in
// CLOSE_WAIT until the client notices), so a test can wait for a server's idle close.
int establishedConnectionsTo(int port);

// Whether the process itself listens on the IPv4 TCP port: a listener of someone else on the
// same port (bound beside a held port) does not count.
bool processListensOn(pid_t pid, int port);

}  // namespace orvanta::testing
