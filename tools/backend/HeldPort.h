#pragma once

namespace orvanta::backend {

// A loopback TCP port kept for a test server for this object's whole life, the server's restarts
// included: a socket bound to it with SO_REUSEADDR that never listens. A server that binds with
// SO_REUSEADDR too (Prosody does) binds and listens beside it; no bind to port 0 elsewhere and no
// outgoing connection's local port can take it, even while the server is away. Nothing listening
// on it, a connection to it is refused at once.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    // 0 when no port could be had.
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace orvanta::backend
