#pragma once

#include <chrono>

namespace platform::net {

// A transfer whose caller runs curl on a thread of its own, outside the transfer thread (a link
// preview's fetch). Held from before its handle is made until after it is cleaned up. The stop at
// exit ends the connections of those under way, which then fail wherever they wait; none is
// admitted after that stop, and none opens a connection after it. The exit does not wait for
// them: the TLS library's state outlives them (see TlsLibrary).
class OutsideTransfer {
public:
    // Sets curl up first, when this is the process's first transfer.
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
    // once wherever they wait (a TLS handshake too). Returns at once.
    static void stopForGood();

    // Waits at most `limit` for the transfers that opened a connection, and so may be using the
    // TLS library, to go; those that never opened one never will. For the TLS library's clean-up,
    // where one runs all the same. Whether they all went.
    static bool awaitConnectedTransfers(std::chrono::milliseconds limit);

private:
    bool admitted_ = false;
    bool connected_ = false;
};

}  // namespace platform::net
