/*
 * Runs one test of this program in a forked child that has its own network and mount namespaces
 * and whose look-ups go to a UDP socket that never replies. The parent prepares the resolver file,
 * arguments and environment before the fork. The child then makes the namespaces, brings up
 * loopback, binds the socket, mounts the file over /etc/resolv.conf and executes the same binary
 * again with a filter for that test. The socket outlives the exec at a descriptor number passed in
 * an environment variable, which is where queried() finds it.
 */
#include "support/SilentNameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace orvanta::testing {

namespace {

// Names the child's server socket.
constexpr const char* kSocketVariable = "ORVANTA_SILENT_NAME_SERVER_FD";

// Between fork and exec: system calls only.
bool writeAll(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an ID map in a single write, so a short write counts as failure and is not
    // continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

bool ownNamespaces(const std::string& uidMap, const std::string& gidMap) {
    // The plain attempt needs privilege and keeps the caller's IDs. In the fallback, setgroups has
    // to be denied before gid_map is written, or the kernel refuses the group map to an
    // unprivileged process.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) return true;
    // Not root: a user namespace of its own makes the process root inside it.
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) == 0 && writeAll("/proc/self/setgroups", "deny") &&
           writeAll("/proc/self/uid_map", uidMap) && writeAll("/proc/self/gid_map", gidMap);
}

// A new network namespace starts with its loopback interface down, so this has to run before the
// server is of use. The flags are read first so that setting IFF_UP keeps the others.
bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, "lo", 3);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// The server on 127.0.0.1:53, at descriptor `at`.
bool serverAt(int at) {
    // This descriptor closes on exec, but the copy dup2 makes at `at` does not, so the copy alone
    // reaches the executed test.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::dup2(fd, at) == at;
}

// The name a DNS query asks about ("pages.example"), empty when it holds none.
std::string queriedName(const unsigned char* query, std::size_t size) {
    std::string name;
    // After the 12 bytes of the header: labels, each after its length, up to an empty one.
    for (std::size_t at = 12; at < size;) {
        // The bytes 5 "pages" 7 "example" 0 give "pages.example". A length above 63 is no plain
        // label, and one that runs past the datagram is cut off; both give an empty name.
        const std::size_t length = query[at++];
        if (length == 0) return name;
        if (length > 63 || at + length > size) return {};
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(query + at), length);
        at += length;
    }
    return {};
}

}  // namespace

int SilentNameServer::runTest(const std::string& testName, const std::string& variable, const std::string& resolverOptions) {
    const TemporaryDirectoryForChildren childrensFolder;
    const TemporaryDirectory folder;
    const std::string resolverFile = (folder.path() / "resolv.conf").string();
    writeFile(resolverFile, "nameserver 127.0.0.1\n" + (resolverOptions.empty() ? "" : "options " + resolverOptions + "\n"));
    // A descriptor number free here, which the child's server socket takes.
    const int reserved = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (reserved < 0) return -1;
    const std::string filter = "--gtest_filter=" + testName;
    const std::string assignment = variable + "=1";
    const std::string socketAssignment = std::string(kSocketVariable) + "=" + std::to_string(reserved);
    // User 1000 gives "0 1000 1": ID 0 inside stands for 1000 outside, for one ID. It is read
    // before the fork because getuid() no longer returns that ID in a new user namespace without a
    // map.
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
    // Built before the fork, since the child of a threaded process must not allocate. The entries
    // point into the strings above, which have to live until execve.
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    environment.push_back(const_cast<char*>(assignment.c_str()));
    environment.push_back(const_cast<char*>(socketAssignment.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()), nullptr};

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(reserved);
        return -1;
    }
    // The child leaves through _exit, so the parent's exit handlers and buffered output do not run
    // twice. A failed setup gives Unavailable, a failed exec 127.
    if (child == 0) {
        // The mounts made here stay in the child's namespace (private propagation), and the
        // server only exists on the child's own loopback.
        if (!ownNamespaces(uidMap, gidMap) || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !loopbackUp() || !serverAt(reserved) ||
            ::mount(resolverFile.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(Unavailable);
        ::execve("/proc/self/exe", arguments, environment.data());
        ::_exit(127);
    }
    ::close(reserved);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SilentNameServer::queried(const std::string& host, double seconds) {
    const char* named = std::getenv(kSocketVariable);
    if (!named) return false;
    const int fd = std::atoi(named);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        // Worked out anew for each datagram, so queries for other hosts do not prolong the wait.
        // Once the deadline has passed, poll still runs with 0 ms and can pick up a query already
        // queued.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(std::max<long long>(0, left.count()))) != 1) return false;
        unsigned char query[512];
        const ssize_t got = ::recv(fd, query, sizeof query, MSG_DONTWAIT);
        if (got > 0 && queriedName(query, static_cast<std::size_t>(got)) == host) return true;
    }
}

}  // namespace orvanta::testing
