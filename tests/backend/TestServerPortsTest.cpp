// The test servers' ports: a server that picks a free port and binds it later holds it from the
// start, restarts included, so that no other bind on a busy machine takes it; a start that did not
// get its port fails at once with the server's own message.
#include "support/LocalBackend.h"
#include "support/LoopbackConnections.h"
#include "support/ProsodyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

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

}  // namespace
