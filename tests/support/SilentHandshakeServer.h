#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

namespace orvanta::testing {

// A loopback server that takes one connection and the client's greeting, and never answers: a TLS
// client waits in its handshake. For exit tests' children, where nothing is torn down. Header
// only: a child program that must not load the test programs' own libraries uses it too.
class SilentHandshakeServer {
public:
    // Binds and starts waiting, each wait at most `limitSeconds`; false when it cannot listen.
    bool start(double limitSeconds) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        url_ = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/page";
        thread_ = std::thread([this, limit = static_cast<int>(limitSeconds * 1000)] {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, limit) != 1) return;
            const int connection = ::accept(listener_, nullptr, nullptr);
            accepted_ = connection;
            pollfd greeting{connection, POLLIN, 0};
            char hello[512];
            if (connection >= 0 && ::poll(&greeting, 1, limit) == 1 && ::recv(connection, hello, sizeof(hello), 0) > 0)
                greeted_ = true;
        });
        return true;
    }
    // Waits until the client's greeting came (or the wait gave up); whether it came.
    bool awaitGreeting() {
        if (thread_.joinable()) thread_.join();
        return greeted_;
    }
    const std::string& url() const { return url_; }
    int connection() const { return accepted_.load(); }
    bool greeted() const { return greeted_.load(); }

private:
    int listener_ = -1;
    std::string url_;
    std::atomic<int> accepted_{-1};
    std::atomic<bool> greeted_{false};
    std::thread thread_;
};

}  // namespace orvanta::testing
