#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

// A loopback TCP port in front of another (a balancer or middlebox before a server): it passes
// connections through, or drops the new ones as they open, after the client's first bytes (its TLS
// greeting) came: closed, or reset. A change of mode also drops the connections it passes
// through, as a restarting balancer does. Its own thread; the mode may be changed from any thread.
class ConnectionForwarder {
public:
    enum class Mode { forward, closeAsTheyOpen, resetAsTheyOpen };

    ConnectionForwarder() = default;
    ~ConnectionForwarder();
    ConnectionForwarder(const ConnectionForwarder&) = delete;
    ConnectionForwarder& operator=(const ConnectionForwarder&) = delete;

    // Listens on a free loopback port, passing through to targetPort; false when it cannot.
    bool start(int targetPort);
    void stop();
    // Returns once the connections passed through until now are dropped.
    void setMode(Mode mode);
    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // Connections dropped as they opened, since the start.
    int dropped() const { return dropped_.load(); }

private:
    struct Pair {
        int client = -1;
        int server = -1;
    };
    void run();
    void wake();
    static void closePair(Pair& pair);

    int listener_ = -1;
    int wakeFds_[2] = {-1, -1};
    int targetPort_ = 0;
    int port_ = 0;
    std::atomic<Mode> mode_{Mode::forward};
    // Mode changes asked for and applied by the thread.
    std::mutex changes_;
    std::condition_variable applied_;
    std::uint64_t asked_ = 0;
    std::uint64_t done_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};

}  // namespace orvanta::testing
