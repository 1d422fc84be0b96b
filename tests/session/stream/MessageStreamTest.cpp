#include "session/stream/MessageStream.h"

#include "session/model/ConnectionFailure.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "session/stream/ServiceAddressBook.h"
#include "session/stream/ServiceAddress.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/xmpp/XmppStream.h"
#include "session/stream/RecordingDelegate.h"
#include "session/stream/XmppPeer.h"
#include "session/support/SessionTestSupport.h"
#include "tools/backend/HeldPort.h"
#include "support/SilentNameServer.h"
#include "support/TestSupport.h"
#include "tools/backend/ComponentConnection.h"
#include "tools/backend/DeliveryLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using platform::foundation::Error;
using platform::xmpp::Stanza;

namespace {

struct ConnectOutcome {
    bool done = false;
    bool onMain = false;
    int calls = 0;
    std::optional<ORVMessageStreamConnectResults> results;

    long errorCode() const { return results && results->errorValue() ? results->errorValue()->code() : 0; }
};

std::shared_ptr<ConnectOutcome> startConnect(const std::shared_ptr<MessageStream>& stream, const std::string& password) {
    auto outcome = std::make_shared<ConnectOutcome>();
    stream->connect(ConsumerUser, password, "localhost", "device-1", [outcome](ORVMessageStreamConnectResults results) {
        outcome->done = true;
        outcome->onMain = platform::dispatch::isMainThread();
        ++outcome->calls;
        outcome->results = std::move(results);
    });
    return outcome;
}

// Chat-state notifications posted while it lives.
class ChatStates {
public:
    ChatStates() {
        token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED,
            [this](const platform::foundation::Notification& notification) {
                EXPECT_FALSE(notification.object.has_value());
                states.push_back(std::any_cast<bool>(notification.userInfo.at("state")));
            });
    }
    ~ChatStates() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<bool> states;

private:
    platform::foundation::ObserverToken token_;
};

Stanza iqWith(const std::string& type, std::optional<std::string> from, std::optional<std::string> to,
              std::optional<std::string> id, const std::string& text) {
    Stanza iq = Stanza::iq(type, to, id);
    if (from) iq.setAttribute("from", *from);
    Stanza child = Stanza::element("json");
    if (!text.empty()) child.children.push_back(Stanza::textNode(text));
    iq.children.push_back(child);
    return iq;
}

// ---- without a server ----

TEST(MessageStreamAcknowledgementTest, TheReplyMirrorsTheIq) {
    struct Case {
        std::optional<std::string> from, to, id;
        std::optional<std::string> replyTo, replyId;
        std::string replyFrom;
    } cases[] = {
        {"backend.localhost", "consumer@localhost/device-1", "m-1", "backend.localhost", "m-1",
         "consumer@localhost/device-1"},
        {"backend.localhost", "consumer@localhost/device-1", std::nullopt, "backend.localhost", std::nullopt,
         "consumer@localhost/device-1"},
        {"backend.localhost", std::nullopt, "m-2", "backend.localhost", "m-2", ""},
        {std::nullopt, "consumer@localhost", "m-3", std::nullopt, "m-3", "consumer@localhost"},
    };
    for (const auto& c : cases) {
        const Stanza reply = MessageStream::acknowledgement(iqWith("set", c.from, c.to, c.id, "{}"));
        EXPECT_EQ(reply.name, "iq");
        EXPECT_EQ(reply.attribute("type"), "result");
        EXPECT_EQ(reply.attribute("to"), c.replyTo);
        EXPECT_EQ(reply.attribute("id"), c.replyId);
        EXPECT_EQ(reply.attribute("from"), c.replyFrom);
        EXPECT_TRUE(reply.children.empty());
    }
}

TEST(MessageStreamSenderTest, OnlyTheExactServiceAddressIsTrusted) {
    struct Case {
        std::optional<std::string> from;
        bool trusted;
    } cases[] = {
        {"backend.localhost", true},
        {"backend.localhost/any", true},
        {"BACKEND.LocalHost", true},
        {std::nullopt, false},  // the user's own server, not the service
        {"localhost", false},
        {"consumer@localhost/attacker", false},
        {"agent@backend.localhost/x", false},
        {"sub.backend.localhost", false},
        {"backend.localhost.evil.example", false},
        {"someone@evil.example/backend.localhost", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceAddress::isFromService(c.from, "backend.localhost"), c.trusted) << c.from.value_or("<none>");
    }
    EXPECT_TRUE(ServiceAddress::isFromService(std::string("backend@localhost/peer"), "backend@localhost"));
    EXPECT_FALSE(ServiceAddress::isFromService(std::string("Backend@localhost/peer"), "backend@localhost"));
    EXPECT_FALSE(ServiceAddress::isFromService(std::string("localhost"), ""));
}

TEST(MessageStreamSenderTest, WithoutAServiceAddressTheDomainAndItsComponentsAreTrusted) {
    struct Case {
        std::optional<std::string> from;
        bool trusted;
    } cases[] = {
        {"localhost", true},
        {"backend.localhost", true},
        {"Backend.LOCALHOST/any", true},
        {"a.b.localhost", true},
        {"consumer@localhost/attacker", false},  // another account of the domain
        {"backend@backend.localhost", false},
        {".localhost", false},
        {"xlocalhost", false},
        {"localhost.evil.example", false},
        {"evil.example", false},
        {std::nullopt, false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceAddress::isFromDomainService(c.from, "localhost"), c.trusted) << c.from.value_or("<none>");
    }
    EXPECT_FALSE(ServiceAddress::isFromDomainService(std::string("localhost"), ""));
}

TEST(MessageStreamRefusalTest, AnErrorIqSaysItsConditionAndText) {
    auto refusal = [](std::vector<Stanza> parts) {
        Stanza iq = Stanza::iq("error", std::string("backend.localhost"), std::string("r-1"));
        Stanza error = Stanza::element("error");
        error.setAttribute("type", "modify");
        error.children = std::move(parts);
        iq.children.push_back(error);
        return iq;
    };
    Stanza text = Stanza::element("text");
    text.children.push_back(Stanza::textNode("no such dialog"));
    EXPECT_EQ(MessageStream::refusalReason(refusal({Stanza::element("bad-request"), text})), "bad-request: no such dialog");
    EXPECT_EQ(MessageStream::refusalReason(refusal({text, Stanza::element("item-not-found")})),
              "item-not-found: no such dialog");
    EXPECT_EQ(MessageStream::refusalReason(refusal({Stanza::element("service-unavailable")})), "service-unavailable");
    EXPECT_EQ(MessageStream::refusalReason(Stanza::iq("error", std::nullopt, std::string("r-2"))), "error");
    Stanza longText = Stanza::element("text");
    longText.children.push_back(Stanza::textNode(std::string(5000, 'x')));
    EXPECT_LT(MessageStream::refusalReason(refusal({Stanza::element("bad-request"), longText})).size(), 300u);
}

class MessageStreamTest : public ManualClockTest {
protected:
    std::shared_ptr<platform::xmpp::XmppStream> client = platform::xmpp::XmppStream::create();
    void SetUp() override {
        ManualClockTest::SetUp();
        // No service address learnt by an earlier test.
        QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES);
        stream->setServiceAddress(Service);
    }
    void TearDown() override {
        QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES);
        ManualClockTest::TearDown();
    }

    static constexpr const char* Service = "backend@localhost";
    std::shared_ptr<MessageStream> stream = MessageStream::create();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(MessageStreamTest, WithoutAServiceAddressProtocolMessagesFromAComponentAreTakenAndFollowed) {
    stream = MessageStream::create();
    // Nothing listens: the attempt fails, but the stream knows its domain.
    const backend::HeldPort nobody;
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", static_cast<unsigned short>(nobody.port()), {}});
    auto outcome = startConnect(stream, ConsumerPassword);
    stream->setDelegate(delegate);
    // The domain is not the service: no address yet.
    EXPECT_EQ(stream->requestAddress(), "");
    auto logs = LogCapture::install();
    EXPECT_TRUE(stream->streamDidReceiveIq(*client, iqWith("set", "backend.localhost/service", "consumer@localhost/device-1",
                                                           "m-1", "{\"a\":1}")));
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("set", "agent@localhost/x", std::nullopt, "m-2", "{}")));
    EXPECT_EQ(delegate->messages, std::vector<std::string>{"{\"a\":1}"});
    // Requests follow the service to where it spoke from, and the next connection to the domain
    // starts there.
    EXPECT_EQ(stream->requestAddress(), "backend.localhost/service");
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "backend.localhost");
    auto next = MessageStream::create();
    auto nextOutcome = startConnect(next, ConsumerPassword);
    EXPECT_EQ(next->requestAddress(), "backend.localhost");
    ASSERT_TRUE(runUntil([&] { return nextOutcome->done; }));
    EXPECT_TRUE(logs->anyContains("Ignored an IQ from \"agent@localhost/x\": not the messaging service"));
    // A set address narrows the rule and takes the requests.
    stream->setServiceAddress("backend.localhost");
    EXPECT_EQ(stream->requestAddress(), "backend.localhost");
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("set", "other.localhost", std::nullopt, "m-3", "{}")));
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));

    // The host's configured address serves a stream given none, before any message came.
    MessageStream::setDefaultServiceAddress("backend.localhost");
    auto configured = MessageStream::create();
    auto second = startConnect(configured, ConsumerPassword);
    MessageStream::setDefaultServiceAddress("");
    EXPECT_EQ(configured->requestAddress(), "backend.localhost");
    EXPECT_FALSE(configured->streamDidReceiveIq(*client, iqWith("set", "other.localhost", std::nullopt, "m-4", "{}")));
    ASSERT_TRUE(runUntil([&] { return second->done; }));
}

TEST_F(MessageStreamTest, AnIqGetOrSetWithTextIsHandedOnOnceAndHandled) {
    stream->setDelegate(delegate);
    EXPECT_TRUE(stream->streamDidReceiveIq(*client, iqWith("set", Service, "c@localhost/d", "1", "{\"a\":1}")));
    EXPECT_TRUE(stream->streamDidReceiveIq(*client, iqWith("get", "backend@localhost/peer", std::nullopt, std::nullopt,
                                                           R"({"b":[1,2]})")));
    EXPECT_EQ(delegate->messages, (std::vector<std::string>{"{\"a\":1}", R"({"b":[1,2]})"}));
}

TEST_F(MessageStreamTest, TextThatIsNoJsonObjectIsAcknowledgedAndLoggedWithoutItsText) {
    stream->setDelegate(delegate);
    auto logs = LogCapture::install();
    for (const std::string text : {"nope", "[1,2]", "\"x\"", "{\"a\":"}) {
        const auto before = logs->lines().size();
        EXPECT_TRUE(stream->streamDidReceiveIq(*client, iqWith("set", Service, std::nullopt, "1", text)));
        const auto lines = logs->lines();
        ASSERT_EQ(lines.size(), before + 1) << text;
        EXPECT_EQ(lines.back().level, LogLevel::ERROR);
        EXPECT_EQ(lines.back().text, "ERROR: Failed parsing response JSON :\n<" + std::to_string(text.size()) + " bytes>");
    }
    EXPECT_TRUE(delegate->messages.empty());
}

// An IQ without text and a foreign IQ are not handed on; each drop is said once at WARNING.
TEST_F(MessageStreamTest, AnswersIqsWithoutTextAndForeignIqsAreNotHandedOn) {
    stream->setDelegate(delegate);
    auto logs = LogCapture::install();
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("result", Service, std::nullopt, "1", "{}")));
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("error", Service, std::nullopt, "2", "{}")));
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("set", Service, std::nullopt, "3", "")));
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("set", "evil.example", std::nullopt, "4", "{}")));
    // Another user of the service's domain cannot pass for it.
    EXPECT_FALSE(
        stream->streamDidReceiveIq(*client, iqWith("set", "consumer@localhost/attacker", std::nullopt, "5", "{\"secret\":1}")));
    EXPECT_FALSE(stream->streamDidReceiveIq(*client, iqWith("set", std::nullopt, std::nullopt, "6", "{}")));
    EXPECT_TRUE(delegate->messages.empty());
    std::vector<std::string> warnings;
    for (const auto& line : logs->lines()) {
        if (line.level == LogLevel::WARNING) warnings.push_back(line.text);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Dropped an IQ from the service: it carries no protocol message",
                            "Ignored an IQ from \"evil.example\": not the messaging service",
                            "Ignored an IQ from \"consumer@localhost/attacker\": not the messaging service",
                            "Ignored an IQ from no sender: not the messaging service"}));
    EXPECT_FALSE(logs->anyContains("secret"));
}

TEST_F(MessageStreamTest, AnIqWithoutADelegateIsStillAcknowledged) {
    EXPECT_TRUE(stream->streamDidReceiveIq(*client, iqWith("set", Service, std::nullopt, "1", "{}")));
}

TEST_F(MessageStreamTest, EveryMessageStanzaPostsTheChatState) {
    ChatStates chatStates;
    stream->setDelegate(delegate);
    Stanza composing = Stanza::element("message");
    composing.setAttribute("from", Service);
    Stanza state = Stanza::element("composing");
    state.setAttribute("xmlns", platform::xmpp::ChatStatesNamespace);
    composing.children.push_back(state);
    Stanza plain = Stanza::element("message");
    plain.setAttribute("from", "backend@localhost/peer");
    plain.children.push_back(Stanza::element("body"));
    Stanza foreign = composing;
    foreign.setAttribute("from", "agent@evil.example");

    stream->streamDidReceiveMessage(*client, composing);
    stream->streamDidReceiveMessage(*client, plain);
    stream->streamDidReceiveMessage(*client, foreign);
    EXPECT_EQ(chatStates.states, (std::vector<bool>{true, false}));
    EXPECT_TRUE(delegate->messages.empty());
}

TEST_F(MessageStreamTest, ADisconnectionWithoutADelegateOnlyChangesConnected) {
    stream->setConnected(true);
    stream->streamDidDisconnect(*client, Error("XmppStreamErrorDomain", -1));
    EXPECT_FALSE(stream->connected());

    stream->setDelegate(delegate);
    stream->streamDidDisconnect(*client, std::nullopt);
    ASSERT_EQ(delegate->disconnections.size(), 1u);
    EXPECT_FALSE(delegate->disconnections[0]);
}

TEST_F(MessageStreamTest, TheDelegateIsNotOwned) {
    stream->setDelegate(delegate);
    EXPECT_EQ(stream->delegate(), delegate);
    std::weak_ptr<RecordingDelegate> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(stream->delegate(), nullptr);
}

TEST_F(MessageStreamTest, AStreamClosedWhileConnectingStillReportsItsEnd) {
    // Closing a stream that never started leaves nothing behind.
    std::weak_ptr<MessageStream> idle = stream;
    stream->close();
    stream = MessageStream::create();
    EXPECT_TRUE(idle.expired());

    // A listener that never speaks: the attempt hangs until it is closed. Released at once
    // after close(), the stream still reports the end of its attempt.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", ntohs(address.sin_port), {}});
    auto outcome = startConnect(stream, ConsumerPassword);
    std::weak_ptr<MessageStream> closed = stream;
    stream->close();
    stream.reset();
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->errorCode(), 105);
    // Then it goes, once the client's thread has ended.
    EXPECT_TRUE(runUntil([&] { return closed.expired(); }));
    ::close(listener);
}

namespace {

// Entries of a folder of /proc/self: the process's open descriptors or its threads.
int entriesOf(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

// Run in a child process whose name server never answers: a host lets its stream go while the
// server's name is looked up (closed, and every stream stopped as when the library's last object
// goes), again and again. Once the look-ups have given up, nothing of those streams is left: no
// object, descriptor or thread.
TEST_F(MessageStreamTest, AStreamLetGoInItsLookUpLeavesNothingBehindChild) {
    if (!std::getenv("ORVANTA_SILENT_NAME_SERVER_CHILD"))
        GTEST_SKIP() << "run by MessageStreamEndTest.AStreamLetGoInItsLookUpLeavesNothingBehindOnceTheLookUpReturns";
    platform::xmpp::XmppStream::setDefaultServer({});  // found through the domain's SRV records
    stream.reset();
    // A thread made and joined first: what the process keeps from its first thread on (a
    // sanitizer's own thread) is there before the count.
    std::thread([] {}).join();
    const int descriptorsBefore = entriesOf("/proc/self/fd");
    const int threadsBefore = entriesOf("/proc/self/task");
    std::vector<std::weak_ptr<MessageStream>> letGo;
    for (int round = 0; round < 5; ++round) {
        auto each = MessageStream::create();
        each->connect(ConsumerUser, ConsumerPassword, "chat.example", "device-1", [](ORVMessageStreamConnectResults) {});
        ASSERT_TRUE(SilentNameServer::queried("_xmpp-client._tcp.chat.example", 15.0)) << "round " << round;
        each->close();
        letGo.push_back(each);
        each.reset();
        platform::xmpp::XmppStream::shutdownAll();
        runUntilIdle();
    }
    const auto gone = [&] {
        return std::all_of(letGo.begin(), letGo.end(), [](const auto& weak) { return weak.expired(); }) &&
               entriesOf("/proc/self/fd") == descriptorsBefore && entriesOf("/proc/self/task") == threadsBefore;
    };
    // The look-ups give up after a second or two (the child's resolver is told so).
    EXPECT_TRUE(runUntilChecking(gone, 0.01, 30.0));
    EXPECT_EQ(std::count_if(letGo.begin(), letGo.end(), [](const auto& weak) { return !weak.expired(); }), 0)
        << "streams still alive";
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptorsBefore);
    EXPECT_EQ(entriesOf("/proc/self/task"), threadsBefore);
}

TEST(MessageStreamEndTest, AStreamLetGoInItsLookUpLeavesNothingBehindOnceTheLookUpReturns) {
    const int status = SilentNameServer::runTest("MessageStreamTest.AStreamLetGoInItsLookUpLeavesNothingBehindChild",
                                                 "ORVANTA_SILENT_NAME_SERVER_CHILD", "timeout:1 attempts:1");
    if (status == SilentNameServer::Unavailable) GTEST_SKIP() << "no network and mount namespaces of its own for a child here";
    EXPECT_EQ(status, 0) << "1: the child's test failed (its output is above), -1: the child died";
}

TEST_F(MessageStreamTest, ErrorsCarryTheStreamsDescriptionAsDomain) {
    EXPECT_EQ(stream->description().rfind("<OrvantaMessaging.MessageStream: 0x", 0), 0u);
    EXPECT_NE(stream->description(), MessageStream::create()->description());
    // No JID domain: the attempt cannot start and reports inside the call.
    auto outcome = std::make_shared<ConnectOutcome>();
    stream->connect(ConsumerUser, "pw", "", "device-1", [outcome](ORVMessageStreamConnectResults results) {
        outcome->done = true;
        outcome->results = std::move(results);
    });
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->errorCode(), 105);
    EXPECT_EQ(outcome->results->errorValue()->domain(), stream->description());
    EXPECT_TRUE(outcome->results->errorValue()->userInfo().empty());
}

TEST_F(MessageStreamTest, AConnectionThatNeverNegotiatesTimesOutAfter30SecondsOfClock) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", ntohs(address.sin_port), {}});

    // The server accepts the connection and never says a word.
    auto outcome = startConnect(stream, ConsumerPassword);
    advance(29.9);
    runUntilIdle();
    EXPECT_FALSE(outcome->done);
    advance(0.1);
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->errorCode(), 106);
    ASSERT_TRUE(runUntil([&] { return !stream->connected(); }));
    runUntilIdle();
    EXPECT_EQ(outcome->calls, 1);
    ::close(listener);
}

TEST_F(MessageStreamTest, ARefusedConnectionEndsTheAttemptWith105) {
    const backend::HeldPort nobody;  // nothing listens there
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", static_cast<unsigned short>(nobody.port()), {}});
    auto outcome = startConnect(stream, ConsumerPassword);
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->errorCode(), 105);
    EXPECT_TRUE(outcome->onMain);
    EXPECT_EQ(ConnectionFailure::reason(*outcome->results->errorValue()), "stream unreachable");
}

// ---- against Prosody ----

class MessageStreamProsodyTest : public MessageStreamTest {
protected:
    void SetUp() override {
        MessageStreamTest::SetUp();
        ASSERT_TRUE(server.start()) << "prosody did not start";
        useServer(server);
    }

    // The consumer connected and the peer ready.
    void connectBoth() {
        auto outcome = startConnect(stream, ConsumerPassword);
        peer = XmppPeer::connect();
        ASSERT_TRUE(runUntil([&] { return outcome->done && peer->authenticated; }));
        ASSERT_TRUE(outcome->results->isSuccess());
        EXPECT_TRUE(outcome->onMain);
        stream->setDelegate(delegate);
    }

    ProsodyServer server{streamServerOptions()};
    std::shared_ptr<XmppPeer> peer;
};

TEST_F(MessageStreamProsodyTest, ConnectsAuthenticatesAndAnnouncesItsPresence) {
    EXPECT_FALSE(stream->connected());
    connectBoth();
    EXPECT_TRUE(stream->connected());
    // A message to the bare address reaches only a resource that announced itself.
    ChatStates chatStates;
    // The server may take the presence a moment after the login: ask again until it has.
    bool delivered = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(orvanta::testing::HangGuard);
    while (!delivered && std::chrono::steady_clock::now() < giveUp) {
        peer->sendMessage("consumer@localhost", true);
        delivered = runUntil([&] { return !chatStates.states.empty(); }, 0.5);
    }
    ASSERT_TRUE(delivered);
    // Stanzas of one sender arrive in order: once the plain message is in, every copy before it is.
    peer->sendMessage("consumer@localhost/device-1", false);
    ASSERT_TRUE(runUntil([&] { return !chatStates.states.back(); }));
    for (std::size_t i = 0; i + 1 < chatStates.states.size(); ++i) EXPECT_TRUE(chatStates.states[i]);
    EXPECT_TRUE(delegate->messages.empty());
}

TEST_F(MessageStreamProsodyTest, AnIqCarryingJsonReachesTheDelegateOnceAndIsAnsweredWithAResult) {
    connectBoth();
    const std::string json = R"({"kind":"notification","type":".zem.ms.OnlineEventDistribution","body":{}})";
    peer->sendIq("set", "consumer@localhost/device-1", "m-1", json);
    ASSERT_TRUE(runUntil([&] { return peer->answer("m-1") != nullptr; }));
    EXPECT_EQ(delegate->messages, std::vector<std::string>{nlohmann::json::parse(json).dump()});
    const Stanza* reply = peer->answer("m-1");
    EXPECT_EQ(reply->attribute("type"), "result");
    EXPECT_EQ(reply->attribute("from"), "consumer@localhost/device-1");

    // Without text the IQ is not the stream's: the client answers it with an error.
    peer->sendIq("get", "consumer@localhost/device-1", "m-2", "");
    ASSERT_TRUE(runUntil([&] { return peer->answer("m-2") != nullptr; }));
    EXPECT_EQ(peer->answer("m-2")->attribute("type"), "error");
    EXPECT_EQ(delegate->messages.size(), 1u);
}

// The service's side of a request: the JSON of the one IQ "set" from the consumer.
nlohmann::json requestOf(const Stanza& iq) {
    return nlohmann::json::parse(iq.textContent());
}

TEST_F(MessageStreamProsodyTest, ARequestGoesAsAnIqSetAndEndsOnceWithItsAnswerOrItsRefusal) {
    connectBoth();
    stream->setServiceAddress("backend@localhost/peer");
    std::vector<DictRequestResults> answers;
    stream->request(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "3"}, {"fileType", "JPG"}},
                    [&](DictRequestResults results) { answers.push_back(std::move(results)); });
    stream->request(".zem.cm.UpdateConversationField", {{"conversationId", "d"}},
                    [&](DictRequestResults results) { answers.push_back(std::move(results)); });
    ASSERT_TRUE(runUntil([&] { return peer->iqs.size() == 2; }));
    const auto first = requestOf(peer->iqs[0]);
    EXPECT_EQ(first["kind"], "req");
    EXPECT_EQ(first["type"], ".zem.ms.GenerateURLForUploadFile");
    EXPECT_EQ(first["body"]["fileType"], "JPG");
    EXPECT_EQ(first["id"], peer->iqs[0].attribute("id").value_or(""));
    EXPECT_EQ(peer->iqs[0].attribute("type"), "set");

    // The answer: a result carrying JSON; the refusal: an error.
    Stanza result = Stanza::iq("result", peer->iqs[0].attribute("from"), peer->iqs[0].attribute("id"));
    Stanza payload = Stanza::element("json");
    payload.children.push_back(Stanza::textNode(R"({"kind":"resp","body":{"relativePath":"/storage/x"}})"));
    result.children.push_back(payload);
    peer->stream->send(result);
    Stanza refusal = Stanza::iq("error", peer->iqs[1].attribute("from"), peer->iqs[1].attribute("id"));
    Stanza error = Stanza::element("error");
    error.setAttribute("type", "modify");
    Stanza condition = Stanza::element("bad-request");
    condition.setAttribute("xmlns", "urn:ietf:params:xml:ns:xmpp-stanzas");
    error.children.push_back(condition);
    refusal.children.push_back(error);
    peer->stream->send(refusal);
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    ASSERT_TRUE(answers[0].isSuccess());
    EXPECT_EQ(answers[0].value()["body"]["relativePath"], "/storage/x");
    ASSERT_FALSE(answers[1].isSuccess());
    EXPECT_EQ(answers[1].errorValue()->code(), 103);

    // A repeated answer ends nothing twice; an unanswered request ends at its time-out.
    peer->stream->send(result);
    stream->request(".zem.ms.PublishEvent", nlohmann::json::object(),
                    [&](DictRequestResults results) { answers.push_back(std::move(results)); });
    ASSERT_TRUE(runUntil([&] { return peer->iqs.size() == 3; }));
    runUntilIdle();
    EXPECT_EQ(answers.size(), 2u);
    advance(MessageStream::RequestTimeout);
    runUntilIdle();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].errorValue()->code(), 106);
}

// With no service address given or learnt, a request made before the service has spoken waits for
// service discovery of the domain, which names the component, and goes there; not to the domain.
TEST_F(MessageStreamProsodyTest, ARequestBeforeTheServiceSpokeGoesWhereServiceDiscoveryPoints) {
    stream->setServiceAddress("");
    connectBoth();
    std::vector<DictRequestResults> answers;
    stream->request(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "3"}, {"fileType", "JPG"}},
                    [&](DictRequestResults results) { answers.push_back(std::move(results)); });
    EXPECT_EQ(stream->requestAddress(), "");
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(stream->requestAddress(), "backend.localhost");
    // No component is connected here: the server answers for it (the domain would have refused
    // the request as a service it does not offer).
    ASSERT_FALSE(answers[0].isSuccess());
    EXPECT_EQ(answers[0].errorValue()->localizedDescription(), "remote-server-timeout: Component unavailable");
    // Found, not heard from: nothing is kept for the next connection.
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
}

// An address kept from an earlier connection that no longer answers is forgotten at its first
// failed request, here and for later connections, and the next request goes where discovery
// points.
TEST_F(MessageStreamProsodyTest, AKeptAddressThatFailsIsForgottenAndDiscoveryAsked) {
    stream->setServiceAddress("");
    ServiceAddressBook::remember("localhost", "gone.localhost");
    connectBoth();
    EXPECT_EQ(stream->requestAddress(), "gone.localhost");
    std::vector<DictRequestResults> answers;
    const auto ask = [&] {
        stream->request(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "3"}, {"fileType", "JPG"}},
                        [&](DictRequestResults results) { answers.push_back(std::move(results)); });
    };
    ask();
    // Whatever the server makes of the address, the request ends by its time-out at the latest.
    advance(MessageStream::RequestTimeout);
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers[0].isSuccess());
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");

    ask();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(stream->requestAddress(), "backend.localhost");
    EXPECT_EQ(answers[1].errorValue()->localizedDescription(), "remote-server-timeout: Component unavailable");
}

// The domain as a real one may be: a chat-room service beside the messaging service's component,
// which answers each request (or refuses it as the service would, when refusing is set).
class MessageStreamTwoComponentsTest : public MessageStreamTest {
protected:
    void SetUp() override {
        MessageStreamTest::SetUp();
        ASSERT_TRUE(server.start()) << "prosody did not start";
        useServer(server);
        // The component's port is known once the server runs.
        startComponent();
    }
    void startComponent() {
        component = std::make_unique<backend::ComponentConnection>(componentSettings(server.componentPort()), deliveries);
        component->setRequestHandler([this](const std::string&, const std::string&) {
            if (refusing) return backend::ComponentConnection::RequestAnswer{false, "unknown dialog"};
            return backend::ComponentConnection::RequestAnswer{true, R"({"kind":"resp","code":200,"body":{}})"};
        });
        ASSERT_TRUE(component->start(std::chrono::seconds(10)));
    }
    void TearDown() override {
        if (component) component->stop();
        MessageStreamTest::TearDown();
    }

    static ProsodyServer::Options options() {
        auto options = streamServerOptions();
        options.chatRoomService = "conference.localhost";
        return options;
    }
    static backend::ComponentConnection::Settings componentSettings(int port) {
        backend::ComponentConnection::Settings settings;
        settings.port = static_cast<unsigned short>(port);
        settings.name = "backend.localhost";
        settings.secret = "component-secret";
        settings.xmppDomain = "localhost";
        settings.consumerUser = ConsumerUser;
        return settings;
    }

    ProsodyServer server{options()};
    backend::DeliveryLog deliveries;
    std::unique_ptr<backend::ComponentConnection> component;
    std::atomic<bool> refusing{false};
};

// An address kept from an earlier connection is forgotten only when a request to it shows that
// no service is there, and that request goes on to the service found instead, well within its
// time-out; a refusal from the service itself keeps the address.
TEST_F(MessageStreamTwoComponentsTest, AKeptAddressGivesWayOnlyWhenNoServiceIsThere) {
    struct Case {
        std::string kept;
        bool refusing;
        std::string outcome;  // "" for an answer
    } cases[] = {
        // The chat-room service refuses the request as none it serves.
        {"conference.localhost", false, ""},
        {"conference.localhost", true, "bad-request: unknown dialog"},
        // The service refuses the request: its address is right.
        {"backend.localhost", true, "bad-request: unknown dialog"},
        {"backend.localhost", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept + (c.refusing ? " refusing" : " answering"));
        QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::STREAM_SERVICE_ADDRESSES);
        ServiceAddressBook::remember("localhost", c.kept);
        refusing = c.refusing;
        stream = MessageStream::create();
        auto outcome = startConnect(stream, ConsumerPassword);
        ASSERT_TRUE(runUntil([&] { return outcome->done; }));
        ASSERT_TRUE(outcome->results->isSuccess());
        EXPECT_EQ(stream->requestAddress(), c.kept);
        std::vector<DictRequestResults> answers;
        stream->request(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "3"}, {"fileType", "JPG"}},
                        [&](DictRequestResults results) { answers.push_back(std::move(results)); });
        // The clock stands still: only an answer ends the request.
        ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));
        if (c.outcome.empty()) {
            EXPECT_TRUE(answers[0].isSuccess());
        } else {
            ASSERT_FALSE(answers[0].isSuccess());
            EXPECT_EQ(answers[0].errorValue()->localizedDescription(), c.outcome);
        }
        EXPECT_EQ(ServiceAddressBook::recall("localhost"), "backend.localhost");
        EXPECT_EQ(stream->requestAddress(), "backend.localhost");
        stream->close();
        ASSERT_TRUE(runUntil([&] { return !stream->connected(); }));
    }
}

// Where discovery cannot choose (the service's component is away and cannot describe itself), a
// request goes to each component in turn and ends with the last refusal, at once; the next
// request goes to the next in turn, and the one that answers is kept.
TEST_F(MessageStreamTwoComponentsTest, WhereDiscoveryCannotChooseEachComponentIsTriedInTurn) {
    component->stop();
    stream->setServiceAddress("");
    auto outcome = startConnect(stream, ConsumerPassword);
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    std::vector<DictRequestResults> answers;
    const auto ask = [&] {
        stream->request(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "3"}, {"fileType", "JPG"}},
                        [&](DictRequestResults results) { answers.push_back(std::move(results)); });
    };
    auto logs = LogCapture::install();
    ask();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));
    ASSERT_FALSE(answers[0].isSuccess());
    // The chat-room service's refusal: the request went there after the component's.
    EXPECT_EQ(answers[0].errorValue()->localizedDescription(), "service-unavailable");
    EXPECT_TRUE(logs->anyContains("Stream requests to backend.localhost failed as if no service were there: "
                                  "requests go to conference.localhost"));
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "");
    EXPECT_EQ(stream->requestAddress(), "backend.localhost");

    startComponent();
    ask();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[1].isSuccess());
    EXPECT_EQ(ServiceAddressBook::recall("localhost"), "backend.localhost");
}

TEST_F(MessageStreamProsodyTest, AnAnswerInAProtocolEnvelopeEndsItsRequestWhicheverIqCarriesIt) {
    connectBoth();
    stream->setServiceAddress("backend@localhost/peer");
    std::vector<DictRequestResults> answers;
    auto record = [&](DictRequestResults results) { answers.push_back(std::move(results)); };
    stream->request(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "3"}, {"fileType", "JPG"}}, record);
    stream->request(".zem.ms.GenerateURLForDownloadFile", {{"relativePath", "/x"}}, record);
    ASSERT_TRUE(runUntil([&] { return peer->iqs.size() == 2; }));
    const std::string first = peer->iqs[0].attribute("id").value_or("");
    const std::string second = peer->iqs[1].attribute("id").value_or("");

    // An empty result only acknowledges; the answers come as protocol messages of their own.
    peer->stream->send(Stanza::iq("result", peer->iqs[0].attribute("from"), first));
    const nlohmann::json refused = {{"kind", "resp"}, {"reqId", second}, {"code", 404}, {"type", ".x"}};
    peer->sendIq("set", "consumer@localhost/device-1", "n-1", refused.dump());
    const nlohmann::json answer = {{"kind", "resp"}, {"reqId", first}, {"code", 200}, {"body", {{"relativePath", "/p"}}}};
    peer->sendIq("set", "consumer@localhost/device-1", "n-2", answer.dump());
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2 && peer->answer("n-2") != nullptr; }));
    ASSERT_FALSE(answers[0].isSuccess());
    EXPECT_EQ(answers[0].errorValue()->code(), 103);
    EXPECT_EQ(answers[0].errorValue()->localizedDescription(), "code 404");
    ASSERT_TRUE(answers[1].isSuccess());
    EXPECT_EQ(answers[1].value()["body"]["relativePath"], "/p");
    EXPECT_EQ(peer->answer("n-2")->attribute("type"), "result");
    // Answers are no incoming messages; a "resp" that answers nothing pending is one.
    EXPECT_TRUE(delegate->messages.empty());
    peer->sendIq("set", "consumer@localhost/device-1", "n-3", answer.dump());
    ASSERT_TRUE(runUntil([&] { return peer->answer("n-3") != nullptr; }));
    EXPECT_EQ(delegate->messages.size(), 1u);
    EXPECT_EQ(answers.size(), 2u);

    // A refusal says why.
    const auto requests = [&] {
        std::vector<Stanza> sets;  // the peer also records the acknowledgements of its messages
        for (const auto& iq : peer->iqs) {
            if (iq.attribute("type") == std::optional<std::string>("set")) sets.push_back(iq);
        }
        return sets;
    };
    stream->request(".zem.ms.PublishEvent", nlohmann::json::object(), record);
    ASSERT_TRUE(runUntil([&] { return requests().size() == 3; }));
    const Stanza third = requests()[2];
    Stanza refusal = Stanza::iq("error", third.attribute("from"), third.attribute("id"));
    Stanza error = Stanza::element("error");
    Stanza condition = Stanza::element("bad-request");
    condition.setAttribute("xmlns", "urn:ietf:params:xml:ns:xmpp-stanzas");
    Stanza text = Stanza::element("text");
    text.setAttribute("xmlns", "urn:ietf:params:xml:ns:xmpp-stanzas");
    text.children.push_back(Stanza::textNode("no such dialog"));
    error.children = {condition, text};
    refusal.children.push_back(error);
    peer->stream->send(refusal);
    ASSERT_TRUE(runUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2].errorValue()->code(), 103);
    EXPECT_EQ(answers[2].errorValue()->localizedDescription(), "bad-request: no such dialog");
}

TEST_F(MessageStreamProsodyTest, RequestsUnderWayFailWhenTheStreamEndsAndNoneGoesOutWhileItIsDown) {
    std::vector<DictRequestResults> answers;
    auto record = [&](DictRequestResults results) { answers.push_back(std::move(results)); };
    stream->request(".zem.ms.PublishEvent", nlohmann::json::object(), record);
    EXPECT_TRUE(answers.empty());  // later, never inside the call
    runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errorValue()->code(), 105);

    connectBoth();
    stream->request(".zem.ms.PublishEvent", nlohmann::json::object(), record);
    stream->close();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1].errorValue()->code(), 105);
    advance(MessageStream::RequestTimeout);
    runUntilIdle();
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(MessageStreamProsodyTest, CloseEndsTheStreamWithoutAnError) {
    connectBoth();
    stream->close();
    ASSERT_TRUE(runUntil([&] { return !delegate->disconnections.empty(); }));
    EXPECT_FALSE(delegate->disconnections[0]);
    EXPECT_FALSE(stream->connected());
}

TEST_F(MessageStreamProsodyTest, AServerCertificateOfAnUnknownAuthorityEndsTheAttemptSayingSo) {
    TemporaryDirectory dir;
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", static_cast<unsigned short>(server.clientPort()),
                                                  TestCertificates::otherAuthority(dir.path())});
    auto outcome = startConnect(stream, ConsumerPassword);
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->errorCode(), 105);
    EXPECT_EQ(ConnectionFailure::reason(*outcome->results->errorValue()), "stream cert. untrusted");
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(MessageStreamProsodyTest, AWrongPasswordEndsTheAttemptWith107Promptly) {
    auto outcome = startConnect(stream, "wrong");
    ASSERT_TRUE(runUntil([&] { return outcome->done; }, 10.0));
    EXPECT_EQ(outcome->errorCode(), 107);
    EXPECT_EQ(ConnectionFailure::reason(*outcome->results->errorValue()), "authentication refused");
    EXPECT_TRUE(outcome->onMain);
    ASSERT_TRUE(runUntil([&] { return !stream->connected(); }));
    runUntilIdle();
    EXPECT_EQ(outcome->calls, 1);
}

}  // namespace

// An answer naming a member twice keeps its last value, and the stream logs the repetition once;
// a message that answers nothing goes to the delegate, which reads (and logs) it itself.
TEST_F(MessageStreamProsodyTest, AnAnswerWithARepeatedMemberIsTakenAndLoggedOnceWithoutItsValues) {
    connectBoth();
    stream->setServiceAddress("backend@localhost/peer");
    auto logs = LogCapture::install();
    std::vector<DictRequestResults> answers;
    auto record = [&](DictRequestResults results) { answers.push_back(std::move(results)); };
    stream->request(".zem.ms.GenerateURLForUploadFile", nlohmann::json::object(), record);
    stream->request(".zem.ms.GenerateURLForDownloadFile", nlohmann::json::object(), record);
    ASSERT_TRUE(runUntil([&] { return peer->iqs.size() == 2; }));
    const std::string first = peer->iqs[0].attribute("id").value_or("");
    const std::string second = peer->iqs[1].attribute("id").value_or("");

    // One answer in the result IQ, one as a protocol message of its own.
    Stanza result = Stanza::iq("result", peer->iqs[0].attribute("from"), first);
    Stanza payload = Stanza::element("json");
    payload.children.push_back(
        Stanza::textNode(R"({"kind":"resp","body":{"relativePath":"/secret-1","relativePath":"/secret-2"}})"));
    result.children.push_back(payload);
    peer->stream->send(result);
    peer->sendIq("set", "consumer@localhost/device-1", "r-1",
                 R"({"kind":"resp","reqId":")" + second + R"(","code":200,"code":200,"body":{"relativePath":"/secret-3"}})");
    peer->sendIq("set", "consumer@localhost/device-1", "r-2", R"({"kind":"notification","kind":"notification"})");
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2 && peer->answer("r-2") != nullptr; }));
    ASSERT_TRUE(answers[0].isSuccess());
    EXPECT_EQ(answers[0].value()["body"]["relativePath"], "/secret-2");
    ASSERT_TRUE(answers[1].isSuccess());
    EXPECT_EQ(delegate->messages.size(), 1u);

    std::vector<std::string> warnings;
    for (const auto& line : logs->lines())
        if (line.level == LogLevel::WARNING) warnings.push_back(line.text);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Dropped an earlier value in a stream answer: member \"body.relativePath\" is repeated, the "
                            "last value is kept",
                            "Dropped an earlier value in a stream answer: member \"code\" is repeated, the last value is kept",
                            // A message is read once, by the stream, which logs it.
                            "Dropped an earlier value in a received message: member \"kind\" is repeated, the last "
                            "value is kept",
                        }));
    EXPECT_FALSE(logs->anyContains("secret"));
}
