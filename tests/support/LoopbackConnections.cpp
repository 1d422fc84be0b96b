/*
 * Answers questions about TCP sockets from the kernel's tables under /proc, without opening a
 * connection that would disturb what is measured. One function counts established connections by
 * their remote port; the other finds listeners by local port and then looks for their sockets
 * among a process's descriptors. Both read a snapshot, so callers that wait for a change have to
 * ask again.
 */
#include "support/LoopbackConnections.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace orvanta::testing {

int establishedConnectionsTo(int port) {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos) continue;
            constexpr const char* Established = "01";
            // Ports are listed in hexadecimal: 0100007F:1F90 is port 8080. A loopback connection
            // has a row for each end, but only the client's has the server's port as remote, so it
            // counts once.
            if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == Established) ++count;
        }
    }
    return count;
}

bool processListensOn(pid_t pid, int port) {
    // The kernel lists listeners with their socket's inode; the process's descriptors name theirs.
    std::set<std::string> listeners;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.rfind(':');
        constexpr const char* Listening = "0A";
        if (colon == std::string::npos || state != Listening) continue;
        // Built in the form that the descriptor links have, such as socket:[12345], so that the
        // two compare as plain text.
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) listeners.insert("socket:[" + inode + "]");
    }
    if (listeners.empty()) return false;
    // The process may end or close descriptors while they are read: that is no error here.
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry->path(), unreadable);
        if (!unreadable && listeners.count(target.string()) != 0) return true;
    }
    return false;
}

}  // namespace orvanta::testing
