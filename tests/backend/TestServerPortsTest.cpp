// The test servers' ports: a server that picks a free port and binds it later holds it from the
// start, restarts included, so that no other bind on a busy machine takes it; a start that did not
// get its port fails at once with the server's own message.
#include "support/LocalBackend.h"
#include "support/LoopbackConnections.h"
#include "support/ProsodyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using orvanta::testing::HangGuard;
using orvanta::testing::LocalBackend;
using orvanta::testing::ProsodyServer;
using orvanta::testing::processListensOn;
using ::testing::HasSubstr;

namespace {

// A socket bound to the loopback port as any other program binds one; -1 when the bind failed.
// withReuse: with SO_REUSEADDR and listening, as a server that asks for the port by number does.
int bindTo(int port, bool withReuse) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || (withReuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (withReuse && ::listen(fd, 4) != 0)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a program binding the port plainly (as a bind to port 0 that drew it would) gets it.
bool takenByAnotherBind(int port) {
    const int fd = bindTo(port, false);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Someone else listening on the port, beside the socket that holds it.
class Stranger {
public:
    explicit Stranger(int port) : fd_(bindTo(port, true)) {}
    ~Stranger() {
        if (fd_ >= 0) ::close(fd_);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;
    bool listening() const { return fd_ >= 0; }

private:
    int fd_;
};

TEST(TestServerPortsTest, ProsodysPortsAreItsOwnFromItsMakingToItsEndRestartsIncluded) {
    ProsodyServer server({});
    const std::vector<int> ports = {server.clientPort(), server.componentPort()};
    for (const int port : ports) {
        ASSERT_NE(port, 0);
        EXPECT_FALSE(takenByAnotherBind(port)) << "before the start: " << port;
    }
    ASSERT_TRUE(server.start()) << server.lastError();
    server.stop();
    for (const int port : ports) EXPECT_FALSE(takenByAnotherBind(port)) << "while stopped: " << port;
    ASSERT_TRUE(server.start()) << server.lastError();
    for (const int port : ports) EXPECT_TRUE(processListensOn(server.pid(), port)) << port;
}

// Only a server that asks for the port by number with SO_REUSEADDR can listen beside the held
// socket: Prosody then keeps running without the port and says so in its log.
TEST(TestServerPortsTest, AStartWhosePortSomeoneElseListensOnFailsAtOnceWithProsodysMessage) {
    ProsodyServer server({});
    Stranger stranger(server.componentPort());
    ASSERT_TRUE(stranger.listening());
    EXPECT_FALSE(server.start());
    // Told by Prosody, not by the hang guard running out.
    EXPECT_THAT(server.lastError(), HasSubstr("Failed to open server port " + std::to_string(server.componentPort())));
    EXPECT_EQ(server.pid(), -1) << "a server without its port is left running";
}

// The outage tests' restart: the back end's component joins the new server on its own port, so
// only Prosody's word tells that the clients' port is not Prosody's.
TEST(TestServerPortsTest, AnXmppRestartWhosePortSomeoneElseListensOnFailsWithProsodysMessage) {
    LocalBackend backend;
    ASSERT_TRUE(backend.start()) << backend.lastError();
    backend.stopXmpp();
    Stranger stranger(backend.xmppPort());
    ASSERT_TRUE(stranger.listening());
    EXPECT_FALSE(backend.restartXmpp());
    EXPECT_THAT(backend.lastError(), HasSubstr("Failed to open server port " + std::to_string(backend.xmppPort())));
}

// The start script's Prosody is given its ports by the back-end program, which holds them until
// it ends: a server that asks for them with SO_REUSEADDR listens beside it, nobody else binds them.
TEST(TestServerPortsTest, TheBackEndProgramHoldsThePortsItGivesUntilItEnds) {
    const auto program = LocalBackend::program().string();
    ASSERT_FALSE(program.empty());
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string parent = std::to_string(::getpid());
    const char* argv[] = {program.c_str(), "--hold-ports", "2", "--parent-pid", parent.c_str(), nullptr};
    pid_t holder = -1;
    const int rc = ::posix_spawn(&holder, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(rc, 0);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(HangGuard);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{out[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) != 1) continue;
        char c = 0;
        if (::read(out[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    ::close(out[0]);
    std::istringstream words(line);
    int first = 0, second = 0;
    words >> first >> second;
    EXPECT_TRUE(first > 0 && second > 0 && first != second) << "printed: " << line;
    for (const int port : {first, second}) {
        if (port <= 0) continue;
        EXPECT_FALSE(takenByAnotherBind(port)) << port;
        Stranger server(port);
        EXPECT_TRUE(server.listening()) << port;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(holder, &status, WNOHANG), 0) << "the holder ended while its ports were in use";
    ::kill(holder, SIGTERM);
    const auto ending = std::chrono::steady_clock::now() + std::chrono::duration<double>(HangGuard);
    pid_t ended = 0;
    while ((ended = ::waitpid(holder, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < ending) {
        ::poll(nullptr, 0, 20);
    }
    if (ended == 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, &status, 0);
    }
    EXPECT_EQ(ended, holder) << "the holder did not end on SIGTERM";
}

}  // namespace
