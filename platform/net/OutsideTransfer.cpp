#include "platform/net/OutsideTransfer.h"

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
    int transfers = 0;
    std::unordered_set<int> sockets;
};

UnderWay& underWay() {
    // Never destroyed: the stop at exit and the transfers it waits for use it then.
    static UnderWay& state = *new UnderWay();
    return state;
}

}  // namespace

OutsideTransfer::OutsideTransfer() {
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    admitted_ = !state.stopped;
    if (admitted_) ++state.transfers;
}

OutsideTransfer::~OutsideTransfer() {
    if (!admitted_) return;
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    if (--state.transfers == 0) state.gone.notify_all();
}

int OutsideTransfer::openSocket(int family, int type, int protocol) {
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    if (!admitted_ || state.stopped) return -1;
    const int fd = ::socket(family, type, protocol);
    if (fd >= 0) state.sockets.insert(fd);
    return fd;
}

void OutsideTransfer::closeSocket(int fd) {
    auto& state = underWay();
    {
        std::lock_guard lock(state.mutex);
        state.sockets.erase(fd);
    }
    ::close(fd);
}

void OutsideTransfer::stopForGood(std::chrono::milliseconds limit) {
    auto& state = underWay();
    std::unique_lock lock(state.mutex);
    state.stopped = true;
    for (const int fd : state.sockets) ::shutdown(fd, SHUT_RDWR);
    state.gone.wait_for(lock, limit, [&] { return state.transfers == 0; });
}

}  // namespace platform::net
