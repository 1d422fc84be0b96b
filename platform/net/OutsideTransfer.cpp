/*
 * Counts the transfers that opened a socket and tracks those sockets, so that a stop can break
 * them off and wait for their end. A transfer is admitted at construction, opens and closes
 * sockets through this class, and leaves the count when destroyed. Calling stopForGood() before
 * awaitConnectedTransfers() keeps new transfers from joining the count during the wait.
 */
#include "platform/net/OutsideTransfer.h"

#include "platform/net/CurlLibrary.h"

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace platform::net {

namespace {

struct UnderWay {
    std::mutex mutex;
    std::condition_variable gone;
    bool stopped = false;
    // Those that opened a connection, still held.
    int connected = 0;
    std::unordered_set<int> sockets;
};

UnderWay& underWay() {
    // Never destroyed: the stop at exit and the transfers still under way then use it.
    static UnderWay& state = *new UnderWay();
    return state;
}

}  // namespace

OutsideTransfer::OutsideTransfer() {
    CurlLibrary::initialise();
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    admitted_ = !state.stopped;
}

OutsideTransfer::~OutsideTransfer() {
    if (!connected_) return;
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    if (--state.connected == 0) state.gone.notify_all();
}

int OutsideTransfer::openSocket(int family, int type, int protocol) {
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    if (!admitted_ || state.stopped) return -1;
    const int fd = ::socket(family, type, protocol);
    if (fd < 0) return fd;
    state.sockets.insert(fd);
    // Counted once however many sockets the transfer opens, to match the single decrement in the
    // destructor.
    if (!connected_) {
        connected_ = true;
        ++state.connected;
    }
    return fd;
}

void OutsideTransfer::closeSocket(int fd) {
    auto& state = underWay();
    {
        std::lock_guard lock(state.mutex);
        // Forgotten before the close, since the system may reuse the number at once and
        // stopForGood() would then shut down an unrelated descriptor.
        state.sockets.erase(fd);
    }
    ::close(fd);
}

void OutsideTransfer::stopForGood() {
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    state.stopped = true;
    // Shutdown ends the traffic but leaves each descriptor open for closeSocket() to release.
    for (const int fd : state.sockets) ::shutdown(fd, SHUT_RDWR);
}

bool OutsideTransfer::awaitConnectedTransfers(std::chrono::milliseconds limit) {
    auto& state = underWay();
    std::unique_lock lock(state.mutex);
    return state.gone.wait_for(lock, limit, [&] { return state.connected == 0; });
}

}  // namespace platform::net
