/*
 * Relays loopback TCP connections on one thread that sleeps in poll() over a wake pipe, the
 * listener and the open sockets. Only that thread touches the connections; setMode() and stop()
 * change shared state, write to the pipe and wait for the thread to act. In forward mode an
 * accepted client is paired with a new connection to the target and bytes are copied both ways; in
 * the other modes it waits in a list until its first bytes come and is then dropped.
 */
#include "support/ConnectionForwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <utility>

namespace orvanta::testing {

namespace {

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything buffered goes (loopback sockets take it at once); false when the peer is gone.
bool sendAll(int fd, const char* data, ssize_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= sent;
    }
    return true;
}

// Linger on with zero seconds makes close() send a reset and discard unsent data, instead of the
// usual orderly end.
void resetAndClose(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
}

}  // namespace

ConnectionForwarder::~ConnectionForwarder() { stop(); }

bool ConnectionForwarder::start(int targetPort) {
    targetPort_ = targetPort;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the zeroed address lets the kernel choose; getsockname() then reads the choice
    // back. After a failure here, stop() closes what was opened.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

void ConnectionForwarder::stop() {
    if (thread_.joinable()) {
        // The flag goes up before the wake, so the woken thread finds it set, and the descriptors
        // are closed only after the join, when nothing polls them.
        stopping_ = true;
        wake();
        thread_.join();
    }
    for (int* fd : {&listener_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void ConnectionForwarder::setMode(Mode mode) {
    std::unique_lock lock(changes_);
    mode_ = mode;
    const auto asked = ++asked_;
    wake();
    // The wait releases the lock, which run() needs to apply the change. The first call makes
    // asked_ 1 and ends once done_ is 1; before start() there is no thread to wait for and it
    // returns at once.
    applied_.wait(lock, [&] { return done_ >= asked || !thread_.joinable(); });
}

void ConnectionForwarder::wake() {
    const char byte = 1;
    // A full pipe makes this non-blocking write fail, which loses nothing: unread bytes already
    // keep poll() from sleeping.
    [[maybe_unused]] const auto written = ::write(wakeFds_[1], &byte, 1);
}

void ConnectionForwarder::closePair(Pair& pair) {
    if (pair.client >= 0) ::close(pair.client);
    if (pair.server >= 0) ::close(pair.server);
    pair = {};
}

void ConnectionForwarder::run() {
    std::vector<Pair> pairs;
    // Connections to drop once their first bytes came, and whether with a reset.
    std::vector<std::pair<int, bool>> opening;
    while (!stopping_) {
        {
            std::lock_guard lock(changes_);
            if (done_ != asked_) {
                for (auto& pair : pairs) closePair(pair);
                pairs.clear();
                done_ = asked_;
                applied_.notify_all();
            }
        }
        // The loops below read the results in this same order: slots 0 and 1 are fixed, and with
        // one opening connection and one pair, slot 2 is the opening one, 3 the client and 4 the
        // server.
        std::vector<pollfd> polled{{wakeFds_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& [fd, reset] : opening) polled.push_back({fd, POLLIN, 0});
        for (const auto& pair : pairs) {
            polled.push_back({pair.client, POLLIN, 0});
            polled.push_back({pair.server, POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (polled[0].revents) {
            char drained[64];
            while (::read(wakeFds_[0], drained, sizeof(drained)) > 0) {
            }
        }
        std::size_t at = 2;
        std::vector<std::pair<int, bool>> stillOpening;
        for (const auto& [fd, reset] : opening) {
            if (!polled[at++].revents) {
                stillOpening.emplace_back(fd, reset);
                continue;
            }
            char greeting[4096];
            // Read before closing because Linux answers a close with unread input by a reset,
            // which would blur the two drop modes.
            [[maybe_unused]] const auto got = ::recv(fd, greeting, sizeof(greeting), 0);
            // Counted before the client can learn of it.
            ++dropped_;
            reset ? resetAndClose(fd) : static_cast<void>(::close(fd));
        }
        opening = std::move(stillOpening);
        std::vector<Pair> still;
        for (auto& pair : pairs) {
            const short fromClient = polled[at++].revents;
            const short fromServer = polled[at++].revents;
            bool open = true;
            char buffer[16384];
            for (const auto& [revents, from, to] : {std::tuple{fromClient, pair.client, pair.server},
                                                   std::tuple{fromServer, pair.server, pair.client}}) {
                if (!open || !revents) continue;
                const ssize_t got = ::recv(from, buffer, sizeof(buffer), 0);
                if (got <= 0 || !sendAll(to, buffer, got)) open = false;
            }
            if (open) {
                still.push_back(pair);
            } else {
                closePair(pair);
            }
        }
        pairs = std::move(still);
        // Accepting comes last, as a new connection has no slot in polled yet. Further waiting
        // clients make the next poll() return at once.
        if (polled[1].revents) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const Mode mode = mode_;
                if (mode == Mode::forward) {
                    const int server = connectTo(targetPort_);
                    if (server < 0) {
                        ::close(client);
                    } else {
                        pairs.push_back({client, server});
                    }
                } else {
                    opening.emplace_back(client, mode == Mode::resetAsTheyOpen);
                }
            }
        }
    }
    for (auto& pair : pairs) closePair(pair);
    for (const auto& [fd, reset] : opening) ::close(fd);
}

}  // namespace orvanta::testing
