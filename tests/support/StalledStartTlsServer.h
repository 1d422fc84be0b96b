#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>

namespace orvanta::testing {

// A loopback XMPP server that takes one client's stream, offers STARTTLS as required, answers the
// client's <starttls/> with <proceed/>, takes its TLS greeting and never answers it: the client
// waits in its TLS handshake for as long as the connection stays open. The connection stays open
// until the client closes it or the server goes. Header only, like SilentHandshakeServer.
class StalledStartTlsServer {
public:
    StalledStartTlsServer() = default;
    StalledStartTlsServer(const StalledStartTlsServer&) = delete;
    StalledStartTlsServer& operator=(const StalledStartTlsServer&) = delete;
    ~StalledStartTlsServer() {
        if (stop_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
        }
        if (thread_.joinable()) thread_.join();
        for (const int fd : {listener_, connection_.load(), stop_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Binds and starts serving, each wait at most `limitSeconds`; false when it cannot listen.
    bool start(double limitSeconds) {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (stop_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, limit = static_cast<int>(limitSeconds * 1000)] { serve(limit); });
        return true;
    }

    // For an exit test's child, where the server is never destroyed: its thread goes with the
    // process instead of being waited for.
    void keepUntilTheProcessEnds() {
        if (thread_.joinable()) thread_.detach();
    }

    unsigned short port() const { return port_; }
    // Waits until the client's TLS greeting came after <proceed/> (it is in its handshake now);
    // whether it came within `seconds`.
    bool awaitGreeting(double seconds) { return awaitState(seconds, greeted_); }
    // Waits until the client closed (or cut) the connection after its greeting.
    bool awaitClientClosed(double seconds) { return awaitState(seconds, clientClosed_); }

private:
    bool awaitState(double seconds, const bool& state) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state; });
    }
    void reach(bool& state) {
        {
            std::lock_guard lock(mutex_);
            state = true;
        }
        changed_.notify_all();
    }

    // Waits for the connection's next bytes, appended to `into`; false on the server's end, the
    // limit, or the client's close.
    bool receive(int limit, std::string& into) {
        pollfd waiting[2] = {{connection_.load(), POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(waiting, 2, limit) <= 0 || (waiting[1].revents & POLLIN) != 0) return false;
        char bytes[4096];
        const ssize_t got = ::recv(connection_.load(), bytes, sizeof bytes, 0);
        if (got <= 0) {
            if (greetedOnce_) reach(clientClosed_);
            return false;
        }
        into.append(bytes, static_cast<std::size_t>(got));
        return true;
    }
    // Reads until `text` came; false when it never did.
    bool await(int limit, const std::string& text, std::string& seen) {
        while (seen.find(text) == std::string::npos) {
            if (!receive(limit, seen)) return false;
        }
        return true;
    }
    bool sendText(const std::string& text) {
        return ::send(connection_.load(), text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    void serve(int limit) {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(waiting, 2, limit) <= 0 || (waiting[0].revents & POLLIN) == 0) return;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_.load() < 0) return;
        std::string seen;
        if (!await(limit, "<stream:stream", seen)) return;
        // The client's stream header ends with the first '>' after its opening.
        while (seen.find('>', seen.find("<stream:stream")) == std::string::npos) {
            if (!receive(limit, seen)) return;
        }
        if (!sendText("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                      "xmlns:stream='http://etherx.jabber.org/streams' id='stalled' from='localhost' version='1.0'>"
                      "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
                      "</stream:features>"))
            return;
        seen.clear();
        if (!await(limit, "<starttls", seen) || !sendText("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")) return;
        // A TLS record of the handshake starts with 0x16.
        std::string hello;
        if (!receive(limit, hello) || hello.empty() || hello[0] != '\x16') return;
        greetedOnce_ = true;
        reach(greeted_);
        // Never answered; whatever else comes is read until the client goes.
        for (std::string rest; receive(limit, rest); rest.clear()) {
        }
    }

    int listener_ = -1;
    int stop_ = -1;
    unsigned short port_ = 0;
    std::atomic<int> connection_{-1};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool greeted_ = false;
    bool clientClosed_ = false;
    // The server's own thread's copy of greeted_.
    bool greetedOnce_ = false;
    std::thread thread_;
};

}  // namespace orvanta::testing
