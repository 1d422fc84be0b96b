#pragma once

#include <chrono>

namespace platform::net {

// A transfer whose caller runs curl on a thread of its own, outside the transfer thread (a link
// preview's fetch). Held from before its handle is made until after it is cleaned up. The stop at
// exit ends the connections of those under way and waits for them to go, so none is inside the
// TLS library when that library's own clean-up runs; none is admitted after that stop.
class OutsideTransfer {
public:
    OutsideTransfer();
    ~OutsideTransfer();
    OutsideTransfer(const OutsideTransfer&) = delete;
    OutsideTransfer& operator=(const OutsideTransfer&) = delete;

    // False once the stop at exit came: nothing may be sent.
    bool admitted() const { return admitted_; }
    // For curl's socket callbacks: a socket the stop at exit can end; -1 once that stop came.
    int openSocket(int family, int type, int protocol);
    void closeSocket(int fd);

    // The stop at exit: shuts the connections of the transfers under way, which then fail at
    // once wherever they wait (a TLS handshake too), and waits at most `limit` for them to go.
    static void stopForGood(std::chrono::milliseconds limit);

private:
    bool admitted_ = false;
};

}  // namespace platform::net
