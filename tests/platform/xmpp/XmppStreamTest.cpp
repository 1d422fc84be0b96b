#include "platform/xmpp/XmppStream.h"
#include "support/ProsodyServer.h"
#include "support/SilentNameServer.h"
#include "support/StalledStartTlsServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform::xmpp;
using orvanta::testing::ProsodyServer;

namespace {

// Records every callback; answers IQs it is told to.
class Recorder : public XmppStreamDelegate {
public:
    void streamDidConnect(XmppStream&) override { events.push_back("connect"); }
    void streamConnectDidTimeout(XmppStream&) override { events.push_back("timeout"); }
    void streamDidAuthenticate(XmppStream&) override { events.push_back("authenticated"); }
    void streamDidNotAuthenticate(XmppStream&, const platform::foundation::Error&) override {
        events.push_back("not-authenticated");
    }
    void streamDidDisconnect(XmppStream&, const std::optional<platform::foundation::Error>& error) override {
        events.push_back(error ? "disconnect-error" : "disconnect");
        disconnectError = error;
    }
    bool streamDidReceiveIq(XmppStream& stream, const Stanza& iq) override {
        iqs.push_back(iq);
        const std::string type = iq.attribute("type").value_or("");
        if (!answerIqs || (type != "get" && type != "set")) return false;
        Stanza reply = Stanza::iq("result", iq.attribute("from"), iq.attribute("id"));
        stream.send(reply);
        return true;
    }
    void streamDidReceiveMessage(XmppStream&, const Stanza& message) override { messages.push_back(message); }
    void streamDidReceivePresence(XmppStream&, const Stanza&) override { ++presences; }

    bool has(const std::string& event) const {
        for (const auto& e : events) {
            if (e == event) return true;
        }
        return false;
    }

    std::vector<std::string> events;
    std::optional<platform::foundation::Error> disconnectError;
    std::vector<Stanza> iqs;
    std::vector<Stanza> messages;
    bool answerIqs = true;
    int presences = 0;
};

class XmppStreamTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ASSERT_TRUE(server.start()) << "prosody did not start";
        XmppStream::setDefaultServer(
            {"127.0.0.1", static_cast<unsigned short>(server.clientPort()),
             orvanta::testing::TestCertificates::shared().caFile});
    }

    struct Client {
        std::shared_ptr<XmppStream> stream;
        std::shared_ptr<Recorder> recorder;
    };

    Client open(const std::string& user, const std::string& password, const std::string& resource) {
        Client client{XmppStream::create(), std::make_shared<Recorder>()};
        client.stream->setDelegate(client.recorder);
        client.stream->setMyJid({user, "localhost", resource});
        client.stream->setPassword(password);
        EXPECT_FALSE(client.stream->connect(2000));
        return client;
    }

    ProsodyServer server{{{{"alice", "alice-pw"}, {"bob", "bob-pw"}}}};
};

TEST_F(XmppStreamTest, AuthenticatesAndExchangesIqsBetweenClients) {
    auto alice = open("alice", "alice-pw", "phone");
    auto bob = open("bob", "bob-pw", "desk");
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("authenticated") && bob.recorder->has("authenticated"); }));
    EXPECT_EQ(alice.recorder->events, (std::vector<std::string>{"connect", "authenticated"}));
    alice.stream->send(Stanza::presence());
    bob.stream->send(Stanza::presence());
    // The server reflects an available presence to its sender once it has taken it.
    ASSERT_TRUE(runUntil([&] { return alice.recorder->presences > 0 && bob.recorder->presences > 0; }));

    // An IQ get or set carries exactly one child element; the JSON is its text.
    Stanza iq = Stanza::iq("set", "alice@localhost/phone", "m-1");
    Stanza payload = Stanza::element("json");
    payload.setAttribute("xmlns", "urn:xmpp:json:0");
    payload.children.push_back(Stanza::textNode(R"({"kind":"notification"})"));
    iq.children.push_back(payload);
    bob.stream->send(iq);
    ASSERT_TRUE(runUntil([&] { return !alice.recorder->iqs.empty(); }));
    const Stanza& received = alice.recorder->iqs.front();
    EXPECT_EQ(received.textContent(), R"({"kind":"notification"})");
    EXPECT_EQ(received.attribute("id").value_or(""), "m-1");
    EXPECT_EQ(received.attribute("from").value_or(""), "bob@localhost/desk");

    // The reply reaches the sender as a result IQ with the same id.
    ASSERT_TRUE(runUntil([&] { return !bob.recorder->iqs.empty(); }));
    EXPECT_EQ(bob.recorder->iqs.front().attribute("type").value_or(""), "result");
    EXPECT_EQ(bob.recorder->iqs.front().attribute("id").value_or(""), "m-1");

    // Chat states ride on message stanzas.
    Stanza message = Stanza::element("message");
    message.setAttribute("to", "alice@localhost/phone");
    message.setAttribute("type", "chat");
    Stanza composing = Stanza::element("composing");
    composing.setAttribute("xmlns", ChatStatesNamespace);
    message.children.push_back(composing);
    bob.stream->send(message);
    ASSERT_TRUE(runUntil([&] { return !alice.recorder->messages.empty(); }));
    EXPECT_TRUE(hasComposingChatState(alice.recorder->messages.front()));

    alice.stream->disconnect();
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("disconnect"); }));
    EXPECT_FALSE(alice.stream->isConnected());
}

TEST_F(XmppStreamTest, UnhandledGetIsAnsweredWithAnError) {
    auto alice = open("alice", "alice-pw", "phone");
    auto bob = open("bob", "bob-pw", "desk");
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("authenticated") && bob.recorder->has("authenticated"); }));
    alice.recorder->answerIqs = false;
    alice.stream->send(Stanza::presence());
    ASSERT_TRUE(runUntil([&] { return alice.recorder->presences > 0; }));
    bob.stream->send(Stanza::iq("get", "alice@localhost/phone", "q-1"));
    ASSERT_TRUE(runUntil([&] { return !bob.recorder->iqs.empty(); }));
    EXPECT_EQ(bob.recorder->iqs.front().attribute("type").value_or(""), "error");
}

TEST_F(XmppStreamTest, WrongPasswordEndsTheAttemptPromptly) {
    auto alice = open("alice", "wrong", "phone");
    // Promptly, next to the 2000-second connect time-out; a loaded machine gets some slack.
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("disconnect-error") || alice.recorder->has("disconnect"); },
                         30.0));
    EXPECT_TRUE(alice.recorder->has("not-authenticated"));
    EXPECT_FALSE(alice.recorder->has("authenticated"));
}

TEST_F(XmppStreamTest, UntrustedServerCertificateNeverAuthenticates) {
    orvanta::testing::TemporaryDirectory dir;
    const auto otherCa = orvanta::testing::TestCertificates::otherAuthority(dir.path());
    XmppStream::setDefaultServer({"127.0.0.1", static_cast<unsigned short>(server.clientPort()), otherCa});
    auto alice = open("alice", "alice-pw", "phone");
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("disconnect-error"); }));
    EXPECT_FALSE(alice.recorder->has("authenticated"));
    EXPECT_FALSE(alice.recorder->has("not-authenticated"));
    // The end says that the certificate was refused, and why.
    ASSERT_TRUE(alice.recorder->disconnectError);
    EXPECT_EQ(alice.recorder->disconnectError->domain(), XmppStream::ErrorDomain);
    EXPECT_EQ(alice.recorder->disconnectError->code(), XmppStream::TlsCertificateUntrusted)
        << alice.recorder->disconnectError->localizedDescription();
    EXPECT_EQ(alice.recorder->disconnectError->localizedDescription().rfind("TLS: ", 0), 0u);
}

TEST(XmppStreamTlsTest, TheVerifiersReasonNamesTheKindOfRefusal) {
    const struct {
        const char* reason;
        long code;
    } cases[] = {
        {"unable to get local issuer certificate", XmppStream::TlsCertificateUntrusted},
        {"self-signed certificate in certificate chain", XmppStream::TlsCertificateUntrusted},
        {"self signed certificate", XmppStream::TlsCertificateUntrusted},
        {"unable to verify the first certificate", XmppStream::TlsCertificateUntrusted},
        {"hostname mismatch", XmppStream::TlsCertificateWrongHost},
        {"X509_V_ERR_HOSTNAME_MISMATCH", XmppStream::TlsCertificateWrongHost},
        {"X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY", XmppStream::TlsCertificateUntrusted},
        {"X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN", XmppStream::TlsCertificateUntrusted},
        {"X509_V_ERR_CERT_HAS_EXPIRED", XmppStream::TlsFailed},
        {"certificate has expired", XmppStream::TlsFailed},
        {"", XmppStream::TlsFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(XmppStream::tlsFailureCode(c.reason), c.code) << c.reason;
}

TEST_F(XmppStreamTest, ConnectTimesOutOnTheClock) {
    // A listener that never speaks: the stream negotiation never completes.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    XmppStream::setDefaultServer({"127.0.0.1", ntohs(address.sin_port), {}});

    auto alice = open("alice", "alice-pw", "phone");
    advance(1999);
    EXPECT_FALSE(alice.recorder->has("timeout"));
    advance(1);
    EXPECT_TRUE(alice.recorder->has("timeout"));
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("disconnect"); }));
    EXPECT_FALSE(alice.recorder->has("authenticated"));
    ::close(listener);
}

TEST_F(XmppStreamTest, SecondConnectIsRefused) {
    auto alice = open("alice", "alice-pw", "phone");
    EXPECT_TRUE(alice.stream->connect(2000));
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("authenticated"); }));
}

// A write to a dropped connection would otherwise raise SIGPIPE and end the whole host.
TEST_F(XmppStreamTest, TheStreamThreadBlocksSigpipe) {
    auto alice = open("alice", "alice-pw", "phone");
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("authenticated"); }));
    int streamThreads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "orvanta-xmpp") continue;
        ++streamThreads;
        std::ifstream status(task.path() / "status");
        std::string line;
        unsigned long long blocked = 0;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
        EXPECT_TRUE(blocked & (1ULL << (SIGPIPE - 1)));
    }
    EXPECT_GT(streamThreads, 0);
}

}  // namespace

TEST_F(XmppStreamTest, ShutdownAllStopsAndJoinsEveryStreamsThread) {
    auto alice = open("alice", "alice-pw", "phone");
    auto refused = open("bob", "wrong", "desk");
    ASSERT_TRUE(runUntil([&] { 
        return alice.recorder->has("authenticated") &&
               (refused.recorder->has("disconnect-error") || refused.recorder->has("disconnect"));
    }));
    EXPECT_GE(orvanta::testing::threadsNamed("orvanta-xmpp"), 1);
    XmppStream::shutdownAll();
    // A joined thread stays listed for a moment after its join returned.
    advanceUntil([] { return orvanta::testing::threadsNamed("orvanta-xmpp") == 0; }, 0.0, 10.0);
    EXPECT_EQ(orvanta::testing::threadsNamed("orvanta-xmpp"), 0);
    // The streams themselves may go later without harm.
    alice.stream.reset();
    refused.stream.reset();
    runUntilIdle();
}

// Run in a child process: sessions under way (one failed, one live) when the host exits
// without tearing anything down.
TEST_F(XmppStreamTest, ExitWithoutTearDownChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by ExitingWithoutTearDownDoesNotCrash";
    auto alice = open("alice", "alice-pw", "phone");
    auto refused = open("bob", "wrong", "desk");
    ASSERT_TRUE(runUntil([&] { 
        return alice.recorder->has("authenticated") &&
               (refused.recorder->has("disconnect-error") || refused.recorder->has("disconnect"));
    }));
    alice.stream->send(Stanza::presence());
    std::exit(0);
}

TEST_F(XmppStreamTest, ExitingWithoutTearDownDoesNotCrash) {
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(orvanta::testing::runTestInChild("XmppStreamTest.ExitWithoutTearDownChild", "ORVANTA_EXIT_CHILD"), 0)
            << "run " << run;
    }
}

namespace {

// How the child's connect asked for after the exit handlers ended.
enum AfterExit { Refused = 0, FirstConnectFailed = 20, Connecting = 21 };

}  // namespace

// Run in a child process: a host whose own exit handler, registered before the library's first
// stream, connects a stream once the library's exit handlers ran.
TEST(XmppStreamExitTest, AConnectAfterTheExitHandlersChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by AConnectAfterTheExitHandlersStartsNothing";
    std::atexit([] {
        auto late = XmppStream::create();
        late->setMyJid({"alice", "localhost", "late"});
        ::_exit(late->connect(30) ? Refused : Connecting);
    });
    // A port taken and never listening: the first stream's connection is refused at once.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ::_exit(FirstConnectFailed);
    XmppStream::setDefaultServer({"127.0.0.1", ntohs(address.sin_port), {}});
    auto first = XmppStream::create();
    first->setMyJid({"alice", "localhost", "phone"});
    if (first->connect(30)) ::_exit(FirstConnectFailed);
    std::exit(0);
}

TEST(XmppStreamExitTest, AConnectAfterTheExitHandlersStartsNothing) {
    EXPECT_EQ(orvanta::testing::runTestInChild("XmppStreamExitTest.AConnectAfterTheExitHandlersChild",
                                               "ORVANTA_EXIT_CHILD"),
              Refused)
        << "20: the first stream did not start, 21: a stream started after the exit handlers, -1: the child died";
}

// A stream whose server is never reached: a name server that never answers its look-up, or a
// server that stalls the TLS handshake after <proceed/>. Neither holds the host's main loop, and
// the stream ends at once, told or let go.
namespace {

using orvanta::testing::SilentNameServer;
using orvanta::testing::StalledStartTlsServer;
using orvanta::testing::timeBound;
using Steady = std::chrono::steady_clock;

// How a child's ending went when it did not end (any other status: its tests' result).
enum EndingChild { NeverEnded = 30, ExitHeld = 31, NotStuck = 32 };

// A guard against a hang only: an ending still under way after it ends the child.
constexpr auto Patience = std::chrono::seconds(20);

std::string millisecondsOf(std::chrono::nanoseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count()) + " ms";
}

// How long `ending` took. An ending that does not come cannot be stopped from outside: the child
// that runs it ends itself with NeverEnded after Patience.
std::chrono::nanoseconds timeOfEnding(const std::function<void()>& ending) {
    struct Watch {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };
    auto watch = std::make_shared<Watch>();
    std::thread([watch] {
        std::unique_lock lock(watch->mutex);
        if (!watch->changed.wait_for(lock, Patience, [&] { return watch->ended; })) ::_exit(NeverEnded);
    }).detach();
    const auto started = Steady::now();
    ending();
    const auto took = Steady::now() - started;
    {
        std::lock_guard lock(watch->mutex);
        watch->ended = true;
    }
    watch->changed.notify_all();
    return took;
}

class XmppStreamEndingTest : public orvanta::testing::ManualClockTest {
protected:
    struct Client {
        std::shared_ptr<XmppStream> stream;
        std::shared_ptr<Recorder> recorder;
    };

    // Connects a stream of alice@`domain`; the call is one turn of the main loop.
    Client open(const std::string& domain) {
        Client client{XmppStream::create(), std::make_shared<Recorder>()};
        client.stream->setDelegate(client.recorder);
        client.stream->setMyJid({"alice", domain, "phone"});
        client.stream->setPassword("alice-pw");
        const auto started = Steady::now();
        EXPECT_FALSE(client.stream->connect(ConnectTimeout)) << "the attempt did not start";
        largestGap = std::max(largestGap, Steady::now() - started);
        lastTurn = Steady::now();
        return client;
    }

    // Turns the main loop until `condition` holds (something outside it: a server's state), each
    // turn at most 10 ms of waiting; the largest time between two turns is kept.
    bool turnUntil(const std::function<bool()>& condition, double seconds) {
        const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
            runUntil([] { return false; }, 0.01);
            const auto now = Steady::now();
            largestGap = std::max(largestGap, now - lastTurn);
            lastTurn = now;
            if (condition()) return true;
            if (now >= deadline) return false;
        }
    }

    static constexpr double ConnectTimeout = 30;
    std::chrono::nanoseconds largestGap{0};
    Steady::time_point lastTurn = Steady::now();
};

}  // namespace

// Run in a child process whose name server never answers: the server is named by its host name,
// or found through the domain's SRV records. The look-up holds neither the main loop nor the
// stream's end, and the time-out still ends the attempt on the clock.
TEST_F(XmppStreamEndingTest, AServerThatCannotBeLookedUpHoldsNeitherTheMainLoopNorTheEndChild) {
    if (!std::getenv("ORVANTA_SILENT_NAME_SERVER_CHILD"))
        GTEST_SKIP() << "run by XmppStreamExitTest.AServerThatCannotBeLookedUpHoldsNeitherTheMainLoopNorTheEnd";
    const struct {
        const char* name;
        XmppServerOptions server;
        const char* asked;
    } cases[] = {
        {"by its host name", {"xmpp.example", 5222, {}}, "xmpp.example"},
        {"through the domain", {}, "_xmpp-client._tcp.chat.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmppStream::setDefaultServer(c.server);
        largestGap = {};
        auto alice = open("chat.example");
        EXPECT_TRUE(turnUntil([&] { return SilentNameServer::queried(c.asked, 0.0); }, 15.0)) << c.asked << " was never asked";
        EXPECT_LT(largestGap, timeBound(std::chrono::milliseconds(250))) << "the main loop stood for " << millisecondsOf(largestGap);
        advance(ConnectTimeout);
        EXPECT_TRUE(alice.recorder->has("timeout"));
        const auto took = timeOfEnding([&] { alice.stream.reset(); });
        EXPECT_LT(took, timeBound(std::chrono::seconds(1))) << "the stream took " << millisecondsOf(took) << " to go";
    }
}

TEST(XmppStreamExitTest, AServerThatCannotBeLookedUpHoldsNeitherTheMainLoopNorTheEnd) {
    const int status = SilentNameServer::runTest(
        "XmppStreamEndingTest.AServerThatCannotBeLookedUpHoldsNeitherTheMainLoopNorTheEndChild",
        "ORVANTA_SILENT_NAME_SERVER_CHILD");
    if (status == SilentNameServer::Unavailable) GTEST_SKIP() << "no network and mount namespaces of its own for a child here";
    EXPECT_EQ(status, 0) << "1: the child's test failed (its output is above), 30: the stream never went, -1: the child died";
}

// Run in a child process: the server answers STARTTLS and never answers the handshake. The
// time-out ends the attempt as it ends one with a silent server, and the stream goes at once,
// whether the attempt ended or not.
TEST_F(XmppStreamEndingTest, AStalledTlsHandshakeEndsWithTheTimeOutAndHoldsNoEndChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD"))
        GTEST_SKIP() << "run by XmppStreamExitTest.AStalledTlsHandshakeEndsWithTheTimeOutAndHoldsNoEnd";
    const struct {
        const char* name;
        bool timeOut;
    } cases[] = {{"the time-out falls due", true}, {"the stream goes in the handshake", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StalledStartTlsServer server;
        ASSERT_TRUE(server.start(orvanta::testing::HangGuard));
        XmppStream::setDefaultServer({"127.0.0.1", server.port(), {}});
        auto alice = open("localhost");
        ASSERT_TRUE(server.awaitGreeting(15.0)) << "the client never began its handshake";
        if (c.timeOut) {
            advance(ConnectTimeout - 0.001);
            EXPECT_FALSE(alice.recorder->has("timeout"));
            advance(0.001);
            EXPECT_TRUE(alice.recorder->has("timeout"));
            // The margin is real time for the thread to leave the handshake; the clock stands.
            EXPECT_TRUE(runUntil([&] { return alice.recorder->has("disconnect"); }, 5.0)) << "the attempt never ended";
            EXPECT_EQ(alice.recorder->events, (std::vector<std::string>{"timeout", "disconnect"}));
        }
        const auto took = timeOfEnding([&] { alice.stream.reset(); });
        EXPECT_LT(took, timeBound(std::chrono::seconds(1))) << "the stream took " << millisecondsOf(took) << " to go";
        EXPECT_TRUE(server.awaitClientClosed(5.0)) << "the connection was kept";
    }
}

TEST(XmppStreamExitTest, AStalledTlsHandshakeEndsWithTheTimeOutAndHoldsNoEnd) {
    EXPECT_EQ(orvanta::testing::runTestInChild("XmppStreamEndingTest.AStalledTlsHandshakeEndsWithTheTimeOutAndHoldsNoEndChild",
                                               "ORVANTA_EXIT_CHILD"),
              0)
        << "1: the child's test failed (its output is above), 30: the stream never went, -1: the child died";
}

namespace {

// When the child's exit began; never destroyed, as its exit handler reads it.
Steady::time_point* exitStarted = new Steady::time_point();

}  // namespace

// Run in a child process whose name server never answers: a host exits while its streams are
// stuck, one looking its server up by name, one finding it through the domain, one in a stalled
// TLS handshake. The host's exit handler, made before the library's, runs after them: the exit
// reaches it at once.
TEST(XmppStreamExitTest, AnExitWithStreamsThatCannotReachTheirServerChild) {
    if (!std::getenv("ORVANTA_SILENT_NAME_SERVER_CHILD"))
        GTEST_SKIP() << "run by XmppStreamExitTest.AnExitWithStreamsThatCannotReachTheirServerEndsAtOnce";
    std::atexit([] {
        const auto took = Steady::now() - *exitStarted;
        ::_exit(took < timeBound(std::chrono::seconds(1)) ? 0 : ExitHeld);
    });
    auto* server = new StalledStartTlsServer();  // never destroyed: the exit meets it as it is
    if (!server->start(orvanta::testing::HangGuard)) ::_exit(NotStuck);
    server->keepUntilTheProcessEnds();
    std::vector<std::shared_ptr<XmppStream>> streams;
    const auto start = [&](XmppServerOptions options, const char* domain) {
        XmppStream::setDefaultServer(std::move(options));
        streams.push_back(XmppStream::create());
        streams.back()->setMyJid({"alice", domain, "phone"});
        return !streams.back()->connect(30);
    };
    start({"xmpp.example", 5222, {}}, "chat.example");
    if (!SilentNameServer::queried("xmpp.example", 15.0)) ::_exit(NotStuck);
    start({}, "chat.example");
    if (!SilentNameServer::queried("_xmpp-client._tcp.chat.example", 15.0)) ::_exit(NotStuck);
    if (!start({"127.0.0.1", server->port(), {}}, "localhost") || !server->awaitGreeting(15.0)) ::_exit(NotStuck);
    // The exit cannot be stopped from outside: a guard ends the child if it never comes.
    std::thread([] {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, Patience, [] { return false; });
        ::_exit(NeverEnded);
    }).detach();
    *exitStarted = Steady::now();
    std::exit(0);
}

TEST(XmppStreamExitTest, AnExitWithStreamsThatCannotReachTheirServerEndsAtOnce) {
    const int status = SilentNameServer::runTest("XmppStreamExitTest.AnExitWithStreamsThatCannotReachTheirServerChild",
                                                 "ORVANTA_SILENT_NAME_SERVER_CHILD");
    if (status == SilentNameServer::Unavailable) GTEST_SKIP() << "no network and mount namespaces of its own for a child here";
    EXPECT_EQ(status, 0) << "31: the exit took a second or more, 30: it never ended, 32: the streams were not stuck as "
                            "meant, -1: the child died";
}
