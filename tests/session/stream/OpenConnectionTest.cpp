/*
 * Opens a NetworkConnection against an HTTPS test server, which answers discovery and unsubscribe,
 * and a Prosody server that carries the stream. A test shapes the JSON answers, calls open, and
 * runs the main queue until the completion has filled a shared OpenOutcome; what the stream
 * reports afterwards lands in a RecordingDelegate. Failures are told apart by code: 103 for the
 * unsubscribe, 104 for the credentials, 105 for an open displaced by another, 107 for a refused
 * login.
 */
#include "session/network/NetworkConnection.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/RecordingDelegate.h"
#include "session/stream/XmppPeer.h"
#include "session/support/SessionTestSupport.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using platform::foundation::Error;

namespace {

struct OpenOutcome {
    bool done = false;
    bool onMain = false;
    int calls = 0;
    std::optional<ConnectResults> results;
    // 0 stands both for success and for no results yet, so a test that expects success must look
    // at results too.
    long errorCode() const { return results && results->errorValue() ? results->errorValue()->code() : 0; }
};

// The back end's REST side (discovery and unsubscribe) over HTTPS, and Prosody for the stream.
class OpenConnectionTest : public SessionTest {
protected:
    // Both servers have to run before the connection is built, as its properties take the HTTPS
    // server's host and port. The 7 and 9 come back in the unsubscribe request as applicationId=7
    // and providerId=9.
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(prosody.start()) << "prosody did not start";
        useServer(prosody);
        http.server().Get(R"(/api/v1\.0/messaging/mobileSDK/(discovery|unsubscribe).*)",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              // The HTTPS server runs this handler on its own threads while the
                              // test reads targets through requested(), hence the lock.
                              std::lock_guard lock(mutex);
                              targets.push_back(request.target);
                              const bool isDiscovery = request.target.find("discovery") != std::string::npos;
                              response.set_content((isDiscovery ? discovery : unsubscribe).dump(), "application/json");
                          });
        http.start();
        connection = std::make_shared<NetworkConnection>(MessagingConsumerProperties(7, 9, http.hostAndPort()),
                                                         "device-1");
    }

    // The completion holds its own reference to the outcome, so one that arrives after the test
    // gave up waiting still writes to a live object. The check before the return requires that
    // open does not complete inside the call.
    std::shared_ptr<OpenOutcome> open(const std::shared_ptr<ConnectionDelegate>& delegate) {
        auto outcome = std::make_shared<OpenOutcome>();
        connection->open(delegate, [outcome](ConnectResults results) {
            outcome->done = true;
            ++outcome->calls;
            outcome->onMain = platform::dispatch::isMainThread();
            outcome->results = std::move(results);
        });
        EXPECT_FALSE(outcome->done);
        return outcome;
    }
    std::shared_ptr<OpenOutcome> openAndWait(const std::shared_ptr<ConnectionDelegate>& delegate) {
        auto outcome = open(delegate);
        EXPECT_TRUE(runUntil([&] { return outcome->done; }, 15.0));
        // Lets work queued behind the completion run, so that a second completion would be counted
        // in calls before the test looks.
        runUntilIdle();
        return outcome;
    }
    std::vector<std::string> requested() {
        std::lock_guard lock(mutex);
        return targets;
    }

    ProsodyServer prosody{streamServerOptions()};
    std::mutex mutex;
    std::vector<std::string> targets;
    // A complete answer, which tests spoil member by member. The successful open has to put up
    // with the extra member "other".
    nlohmann::json discovery = {
        {"jabber_user", ConsumerUser}, {"jabber_psw", ConsumerPassword}, {"jabber_service", "localhost"},
        {"jabber_component", "backend@localhost"}, {"other", 1}};
    nlohmann::json unsubscribe = {{"Success", true}};
    std::shared_ptr<NetworkConnection> connection;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Last, so that it stops (and waits for its handlers) before what they use goes.
    HttpsTestServer http;
};

TEST_F(OpenConnectionTest, OpensTheStreamWithTheDiscoveredCredentials) {
    auto outcome = openAndWait(delegate);
    ASSERT_TRUE(outcome->results);
    ASSERT_TRUE(outcome->results->isSuccess()) << outcome->errorCode();
    EXPECT_TRUE(outcome->onMain);
    EXPECT_EQ(outcome->calls, 1);
    // The two requests may arrive in either order; sorted, discovery comes before unsubscribe.
    auto targetsSeen = requested();
    std::sort(targetsSeen.begin(), targetsSeen.end());
    EXPECT_EQ(targetsSeen, (std::vector<std::string>{
                               "/api/v1.0/messaging/mobileSDK/discovery",
                               "/api/v1.0/messaging/mobileSDK/unsubscribe?reqId=1&consumerId=device-1&brandId="
                               "&applicationId=7&providerId=9"}));

    // The stream reports to the delegate given to open.
    auto peer = XmppPeer::connect();
    ASSERT_TRUE(runUntil([&] { return peer->authenticated; }));
    // The part after the slash is the device id the connection was built with. The body is already
    // compact JSON, so the delegate's dump must equal it.
    peer->sendIq("set", "consumer@localhost/device-1", "m-1", R"({"type":"x"})");
    ASSERT_TRUE(runUntil([&] { return !delegate->messages.empty() && peer->answer("m-1"); }));
    EXPECT_EQ(delegate->messages, std::vector<std::string>{R"({"type":"x"})"});

    connection->close();
    ASSERT_TRUE(runUntil([&] { return !delegate->disconnections.empty(); }));
    // A close the client asked for is reported without an error.
    EXPECT_FALSE(delegate->disconnections[0]);
}

TEST_F(OpenConnectionTest, TheDiscoveryAnswerAndTheStreamPasswordAppearInNoTraceOrLog) {
    auto logs = LogCapture::install();
    LogsManager::setPrintLogEntries(true);
    ::testing::internal::CaptureStderr();
    auto outcome = openAndWait(delegate);
    const std::string output = ::testing::internal::GetCapturedStderr();
    // Switched off ahead of the first ASSERT, which returns from the test on failure and would
    // leave printing on for later tests.
    LogsManager::setPrintLogEntries(false);
    ASSERT_TRUE(outcome->results && outcome->results->isSuccess()) << outcome->errorCode();
    // The request is traced, its answer is not.
    EXPECT_NE(output.find("GET: https://" + http.hostAndPort() + "/api/v1.0/messaging/mobileSDK/discovery"),
              std::string::npos);
    EXPECT_NE(output.find("⇣ GET RESULTS ⇣"), std::string::npos);
    // The two strings found above prove that the trace was captured, so these absences mean
    // something.
    EXPECT_EQ(output.find(ConsumerPassword), std::string::npos);
    EXPECT_EQ(output.find("jabber_psw"), std::string::npos);
    EXPECT_FALSE(logs->anyContains(ConsumerPassword));
    EXPECT_FALSE(logs->anyContains("jabber_psw"));
}

TEST_F(OpenConnectionTest, AnOpenWhileTheStreamIsUpKeepsItAndTakesTheNewDelegate) {
    ASSERT_TRUE(openAndWait(delegate)->results->isSuccess());
    const auto requestsBefore = requested().size();
    auto second = std::make_shared<RecordingDelegate>();
    auto outcome = openAndWait(second);
    ASSERT_TRUE(outcome->results->isSuccess());
    EXPECT_EQ(requested().size(), requestsBefore);
    connection->close();
    ASSERT_TRUE(runUntil([&] { return !second->disconnections.empty(); }));
    EXPECT_TRUE(delegate->disconnections.empty());

    // Closed, the next open makes a new stream.
    auto third = openAndWait(delegate);
    ASSERT_TRUE(third->results->isSuccess());
    EXPECT_EQ(requested().size(), requestsBefore + 2);
}

// Each refused discovery or unsubscribe answer says once, at WARNING, which member and why; never
// a value.
TEST_F(OpenConnectionTest, MissingOrMistypedCredentialsEndTheOpenWith104) {
    std::shared_ptr<LogCapture> logs;
    for (const char* key : {"jabber_user", "jabber_psw", "jabber_service"}) {
        // Rebuilt in each round, because the one before erased a member: without this the
        // jabber_psw round would still lack jabber_user. jabber_component is left out throughout,
        // and the single warning expected below means its absence draws none.
        discovery = {{"jabber_user", ConsumerUser}, {"jabber_psw", ConsumerPassword}, {"jabber_service", "localhost"}};
        discovery[key] = 4242;
        logs = LogCapture::install();
        auto outcome = openAndWait(delegate);
        ASSERT_TRUE(outcome->results) << key;
        EXPECT_EQ(outcome->errorCode(), 104) << key;
        EXPECT_EQ(outcome->results->errorValue()->domain(), NetworkConnectionErrorDomain);
        EXPECT_EQ(logs->texts(LogLevel::WARNING),
                  std::vector<std::string>{"Dropped the discovery answer: member \"" + std::string(key) + "\" is not text"});
        EXPECT_FALSE(logs->anyContains("4242"));
        discovery.erase(key);
        logs = LogCapture::install();
        EXPECT_EQ(openAndWait(delegate)->errorCode(), 104) << key;
        EXPECT_EQ(logs->texts(LogLevel::WARNING),
                  std::vector<std::string>{"Dropped the discovery answer: member \"" + std::string(key) + "\" is missing"});
        EXPECT_FALSE(logs->anyContains(ConsumerPassword));
    }
    connection->close();  // no stream was made: nothing to close
}

TEST_F(OpenConnectionTest, AFailedUnsubscribeFailsTheOpen) {
    auto logs = LogCapture::install();
    // Discovery still succeeds and so does the HTTP exchange; the member in the body is what fails
    // the open.
    unsubscribe = {{"Success", false}};
    auto outcome = openAndWait(delegate);
    EXPECT_EQ(outcome->errorCode(), 103);
    EXPECT_EQ(logs->texts(LogLevel::WARNING),
              std::vector<std::string>{R"(Dropped the unsubscribe answer: member "Success" says the request failed)"});
}

TEST_F(OpenConnectionTest, AWrongPasswordEndsTheOpenWith107) {
    // Text passes the type check behind 104, so it is Prosody's refusal of the login that ends the
    // open.
    discovery["jabber_psw"] = "wrong";
    auto outcome = openAndWait(delegate);
    EXPECT_EQ(outcome->errorCode(), 107);
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(OpenConnectionTest, ASecondOpenClosesTheStreamThatIsStillConnecting) {
    // Nothing accepts on this listener: the system completes the TCP connection from the backlog,
    // but no byte is answered, so the stream stays in the middle of connecting. Port 0, from the
    // zeroed address, lets the system pick a free port, which getsockname reads back.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", ntohs(address.sin_port), {}});

    auto first = open(delegate);
    // The first stream is connecting once the silent listener has its connection waiting: the
    // stream's own thread connects, and nothing on the main queue tells.
    ASSERT_TRUE(runUntilChecking(
        [&] {
            // A waiting connection makes the listener readable. The zero timeout keeps the poll
            // from blocking the main queue between checks.
            pollfd entry{listener, POLLIN, 0};
            return ::poll(&entry, 1, 0) == 1;
        },
        0.01));
    // Changed back once the first stream has reached the listener; sooner, the first could have
    // gone to Prosody and opened.
    useServer(prosody);
    auto second = open(delegate);
    ASSERT_TRUE(runUntil([&] { return first->done && second->done; }, 15.0));
    EXPECT_EQ(first->errorCode(), 105);
    EXPECT_TRUE(second->results->isSuccess());
    ::close(listener);
}

}  // namespace
