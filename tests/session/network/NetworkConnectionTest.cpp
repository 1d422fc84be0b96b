/*
 * Runs NetworkConnection against a local HTTPS server and checks the URLs, bodies, callbacks,
 * errors and log lines that result. The fixture's handler records a matching request and replies
 * with whatever answer and answerStatus hold at that moment, so a test sets those two before it
 * sends. The helpers getDict and call start an operation, wait until its callback has filled a
 * Result and hand that back; the test then compares it with the requests the server recorded.
 * Filling the URL templates and the bounds of RestAnswer are tested without the fixture, as they
 * need no server.
 */
#include "session/network/NetworkConnection.h"

#include "foundation/logging/LogsManager.h"
#include "platform/net/UrlError.h"
#include "session/network/ORVConnectionError.h"
#include "session/objects/ORVMessage.h"
#include "session/support/RefusingPort.h"
#include "session/support/RestAnswer.h"
#include "session/support/SessionTestSupport.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::HttpsTestServer;
using platform::foundation::Error;

namespace {

// What the server saw of one request, copied out because httplib's request object is gone once the
// handler returns.
struct Received {
    std::string method;
    std::string target;  // path and query, as sent
    std::string body;
    std::string contentType;
};

// The outcome of one callback. results stays empty until the callback has run, so a test can tell
// a missing outcome from a failed one.
struct Result {
    bool done = false;
    bool onMain = false;
    std::optional<DictRequestResults> results;
};

class NetworkConnectionTest : public orvanta::testing::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Runs on the server's threads. answer and answerStatus are read here without the lock, so
        // change them between requests, not while one is under way.
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The request is recorded before the reply is filled in, so once a callback has
                // its answer the matching entry is already in received.
                std::lock_guard lock(mutex);
                received.push_back({req.method, req.target, req.body, req.get_header_value("Content-Type")});
            }
            res.status = answerStatus;
            res.set_content(answer, "application/json");
        };
        // httplib matches the pattern against the path without its query, so one pattern covers
        // the whole API. The routes are set before the server starts because httplib does not
        // guard its handler lists while it serves.
        server.server().Get(R"(/api/v1\.0/messaging/mobileSDK/.*)", record);
        server.server().Post(R"(/api/v1\.0/messaging/mobileSDK/.*)", record);
        orvanta::testing::startReady(server);
        // These values come back in the expected URLs: 7 as applicationId, 9 as providerId and
        // "c1" as consumerId.
        connection = std::make_shared<NetworkConnection>(
            MessagingConsumerProperties(7, 9, server.hostAndPort()), "c1");
    }

    // Sends through the fixture's connection and returns once the callback has run. The callback
    // writes to the local result by reference, which is why the wait comes before the return.
    Result getDict(RequestType type, const nlohmann::json& payload) {
        Result result;
        connection->getDict(type, payload, [&](DictRequestResults outcome) {
            result.done = true;
            result.onMain = platform::dispatch::isMainThread();
            result.results = std::move(outcome);
        });
        // A callback made inside getDict would have set done by now, before runUntil had a chance
        // to run anything.
        EXPECT_FALSE(result.done);  // never inline, not even a refusal
        EXPECT_TRUE(runUntil([&] { return result.done; }));
        return result;
    }

    // Does the same for an operation of any shape: start receives the callback and passes it on,
    // as in call([&](auto done) { connection->close(); done(...); }). Use it for send, for push
    // registration or for another connection; unlike getDict it does not check that the callback
    // comes later.
    template <typename Start>
    Result call(Start start) {
        Result result;
        start([&](DictRequestResults outcome) {
            result.done = true;
            result.onMain = platform::dispatch::isMainThread();
            result.results = std::move(outcome);
        });
        EXPECT_TRUE(runUntil([&] { return result.done; }));
        return result;
    }

    // Returns a copy made under the lock, so a test can look through it without holding up the
    // handler.
    std::vector<Received> requests() {
        std::lock_guard lock(mutex);
        return received;
    }

    // The ASSERT macros need a function returning void, and a failure here leaves this helper but
    // not the calling test. The empty userInfo is part of the check: it sets these errors apart
    // from a refusal that carries an HTTP status.
    static void expectTransportError(const Result& result, ORVConnectionError code) {
        ASSERT_TRUE(result.results);
        ASSERT_FALSE(result.results->isSuccess());
        const auto& error = *result.results->errorValue();
        EXPECT_EQ(error.domain(), "OrvantaMessaging.NetworkConnection");
        EXPECT_EQ(error.code(), static_cast<long>(code));
        EXPECT_TRUE(error.userInfo().empty());
    }

    HttpsTestServer server;
    std::mutex mutex;
    std::vector<Received> received;
    // The default reply is one that counts as a success, so tests interested in the request alone
    // need not set it.
    std::string answer = R"({"Success":true})";
    int answerStatus = 200;
    std::shared_ptr<NetworkConnection> connection;
};

TEST(NetworkConnectionURLTest, TemplatesFillToTheExactURLs) {
    // The expected URLs are written out in full, so a change to a template's fixed parts shows up
    // here, such as the reqId numbers, which are not among the values passed in.
    const std::string base = "https://h.test/api/v1.0/messaging/mobileSDK/";
    using P = NetworkConnection::APIPath;
    struct Case {
        const std::string& templateText;
        std::vector<std::string> values;
        std::string expected;
    };
    // Values fill the placeholders in order, starting with the host. They are percent-encoded: "b
    // 1&x" becomes "b%201%26x", so its ampersand cannot begin another parameter. An empty value
    // leaves its name in place, as in "brandId=&applicationId=7".
    const Case cases[] = {
        {P::discovery(), {"h.test"}, base + "discovery"},
        {P::configuration(), {"h.test", "b 1&x"}, base + "configuration?platform=ios&brandId=b%201%26x"},
        {P::time(), {"h.test"}, base + "clock?reqId=1"},
        {P::unsubscribe(), {"h.test", "c1", "", "7", "9"},
         base + "unsubscribe?reqId=1&consumerId=c1&brandId=&applicationId=7&providerId=9"},
        {P::subscribe(), {"h.test", "c1", "b 1&x", "0", "7", "9"},
         base + "subscription?reqId=2&consumerId=c1&brandId=b%201%26x&lastTimeUpdated=0&applicationId=7&providerId=9"},
        {P::pendingMessage(), {"h.test", "b 1&x", "d=1", "42", "7", "9"},
         base + "conversationTranscript?referenceId=b%201%26x&dialogId=d%3D1&newerThanSequence=42&reqId=3"
                "&applicationId=7&providerId=9"},
        {P::postMessage(), {"h.test", "7", "9"}, base + "message?applicationId=7&providerId=9"},
        {P::registerForPushNotifications(), {"h.test"}, base + "register"},
        {P::unregisterForPushNotifications(), {"h.test", "c1"},
         base + "unregister?reqId=4&platform=apns&applicationConsumerId=c1"},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkConnection::fillTemplate(c.templateText, c.values), c.expected);
}

TEST_F(NetworkConnectionTest, EachServedKindSendsOneGetToItsPathWithEncodedValues) {
    struct Case {
        RequestType type;
        nlohmann::json payload;
        std::string target;
    };
    const std::string base = "/api/v1.0/messaging/mobileSDK/";
    // The payload supplies some of the values, the connection the rest (consumerId, applicationId,
    // providerId). The member "other" appears in no URL, so extra members are ignored. The slash
    // of "d/1" is sent as %2F, and 1700000000123 shows that the time is not cut to 32 bits.
    const Case cases[] = {
        {RequestType::getClock, nullptr, base + "clock?reqId=1"},
        {RequestType::configuration, {{"referenceID", "b 1&x"}}, base + "configuration?platform=ios&brandId=b%201%26x"},
        {RequestType::queryMessages,
         {{"dialogId", "d/1"}, {"newerThanSequence", 12}, {"referenceID", "b1"}, {"other", true}},
         base + "conversationTranscript?referenceId=b1&dialogId=d%2F1&newerThanSequence=12&reqId=3&applicationId=7"
                "&providerId=9"},
        {RequestType::subscribe, {{"minLastUpdatedTime", 0}, {"referenceID", "b1"}},
         base + "subscription?reqId=2&consumerId=c1&brandId=b1&lastTimeUpdated=0&applicationId=7&providerId=9"},
        {RequestType::subscribe, {{"minLastUpdatedTime", 1700000000123LL}, {"referenceID", "b1"}},
         base + "subscription?reqId=2&consumerId=c1&brandId=b1&lastTimeUpdated=1700000000123&applicationId=7"
                "&providerId=9"},
    };
    // The extra member lets the loop check that the caller gets the server's own body.
    answer = R"({"Success":true,"value":5})";
    for (const auto& c : cases) {
        // received keeps growing through the loop, so each row is measured against the count
        // before it: the third row starts at 2 and must end at 3.
        const auto before = requests().size();
        auto result = getDict(c.type, c.payload);
        ASSERT_TRUE(result.results && result.results->isSuccess());
        EXPECT_TRUE(result.onMain);
        EXPECT_EQ(result.results->value()["value"], 5);
        auto sent = requests();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().method, "GET");
        EXPECT_EQ(sent.back().target, c.target);
    }
}

TEST_F(NetworkConnectionTest, KindsNotServedAndPayloadsLackingAMemberAreRefusedWith101WithoutARequest) {
    struct Case {
        RequestType type;
        nlohmann::json payload;
    };
    // Types are checked strictly: the number 12 is no referenceID, and neither the text "12" nor
    // 1.5 is accepted as newerThanSequence. A missing dialogId or minLastUpdatedTime is refused in
    // the same way as one of the wrong type.
    const Case cases[] = {
        {RequestType::configuration, nullptr},
        {RequestType::configuration, {{"referenceID", 12}}},
        {RequestType::queryMessages, {{"dialogId", "d"}, {"newerThanSequence", "12"}, {"referenceID", "b"}}},
        {RequestType::queryMessages, {{"dialogId", "d"}, {"newerThanSequence", 1.5}, {"referenceID", "b"}}},
        {RequestType::queryMessages, {{"newerThanSequence", 1}, {"referenceID", "b"}}},
        {RequestType::subscribe, {{"minLastUpdatedTime", "0"}, {"referenceID", "b"}}},
        {RequestType::subscribe, {{"referenceID", "b"}}},
        {RequestType::REQUEST_SECURE_FORM_READ_OTK, nullptr},
        {RequestType::GET_USER_PROFILE, nullptr},
    };
    for (const auto& c : cases) {
        // Names the failing row by its payload, as the checks inside the helper would otherwise
        // look alike.
        SCOPED_TRACE(c.payload.dump());
        auto result = getDict(c.type, c.payload);
        EXPECT_TRUE(result.onMain);
        expectTransportError(result, ORVConnectionError::invalidUrl);
    }
    // The list starts empty for each test, so one check after the loop covers all the rows.
    EXPECT_TRUE(requests().empty());
}

TEST_F(NetworkConnectionTest, StreamKindsWithoutAStreamFailWith105WithoutARequest) {
    for (auto type : {RequestType::PUBLISH_MESSAGING_EVENT, RequestType::UPDATE_CONVERSATION_FIELD,
                      RequestType::CONSUMER_REQUEST_CONVERSATION, RequestType::REQUEST_UPLOAD_URL,
                      RequestType::REQUEST_DOWNLOAD_URL}) {
        SCOPED_TRACE(std::string(rawValue(type)));
        EXPECT_TRUE(NetworkConnection::isStreamRequest(type));
        // An empty payload is enough here: the expected code is 105 for the absent stream, not the
        // 101 given for a payload that lacks a member.
        auto result = getDict(type, nlohmann::json::object());
        EXPECT_TRUE(result.onMain);
        expectTransportError(result, ORVConnectionError::xmppConnection);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(NetworkConnectionTest, ABaseDomainHoldingASpaceFailsEveryRequestWith101) {
    // The domain is fixed when a connection is built, so this test makes its own and goes through
    // call; getDict would use the fixture's. One GET and one POST are tried, since both have to
    // build a URL from the domain.
    auto broken = std::make_shared<NetworkConnection>(MessagingConsumerProperties(7, 9, "h test"), "c1");
    auto result = call([&](auto done) { broken->getDict(RequestType::getClock, nullptr, done); });
    expectTransportError(result, ORVConnectionError::invalidUrl);
    auto sent = call([&](auto done) { broken->send(ORVMessage("b", "d", "c1", "hi"), std::nullopt, done); });
    expectTransportError(sent, ORVConnectionError::invalidUrl);
}

// A 2xx answer refused for what it holds is logged once at WARNING, naming the member and why,
// never its value.
TEST_F(NetworkConnectionTest, AnswersCountOnlyAsA2xxJSONObjectWhoseSuccessIsNotFalse) {
    struct Case {
        std::string body;
        int status;
        bool success;
        std::string warning;  // the one WARNING of a refused 2xx answer
    };
    // One level below the bound of 64, so this text parses and is refused for being an array, not
    // for its depth.
    const std::string nested63 = std::string(63, '[') + std::string(63, ']');
    // Success counts as a failure when it is false or a zero, whether 0 or 0.0. The text "false",
    // null, 1 or no such member at all let the answer through. An empty body is reported as
    // missing, while "hi" is reported as not being JSON.
    const Case cases[] = {
        {R"({"Success":false})", 200, false, R"x(Dropped the clock answer: member "Success" says the request failed)x"},
        {R"({"Success":0,"text":"secret"})", 200, false,
         R"x(Dropped the clock answer: member "Success" says the request failed)x"},
        {R"({"Success":0.0})", 200, false, R"x(Dropped the clock answer: member "Success" says the request failed)x"},
        {"[]", 200, false, R"x(Dropped the clock answer: member "(top level)" is not an object)x"},
        {nested63, 200, false, R"x(Dropped the clock answer: member "(top level)" is not an object)x"},
        {"hi", 200, false, "REST answer of 2 bytes is not JSON, or nests deeper than 64 levels"},
        {"", 200, false, R"x(Dropped the clock answer: member "(top level)" is missing)x"},
        {"5", 200, false, R"x(Dropped the clock answer: member "(top level)" is not an object)x"},
        {R"({"Success":true})", 200, true, ""},
        {R"({"Success":"false"})", 200, true, ""},
        {R"({"Success":1})", 200, true, ""},
        {R"({"Success":null})", 200, true, ""},
        {R"({"a":1})", 201, true, ""},
        {R"({"a":1})", 500, false, ""},
        {R"({"a":1})", 404, false, ""},
    };
    auto logs = orvanta::testing::LogCapture::install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status));
        answer = c.body;
        answerStatus = c.status;
        // A new capture for each row, so the warnings compared below belong to this row alone.
        logs = orvanta::testing::LogCapture::install();
        auto result = getDict(RequestType::getClock, nullptr);
        ASSERT_TRUE(result.results);
        // The whole list is compared, so a second warning fails the test just as a missing one
        // does. Rows with status 404 and 500 are left out of this check.
        if (c.status < 300) {
            const auto warnings = logs->texts(LogLevel::WARNING);
            EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        }
        if (c.success) {
            EXPECT_TRUE(result.results->isSuccess());
            // The caller receives the complete body, with the Success member still in it.
            EXPECT_EQ(result.results->value(), nlohmann::json::parse(c.body));
        } else if (c.status >= 300) {
            // A refusal keeps its HTTP status: a caller can tell a closed conversation (409).
            ASSERT_TRUE(result.results && !result.results->isSuccess());
            const auto& error = *result.results->errorValue();
            EXPECT_EQ(error.domain(), "OrvantaMessaging.NetworkConnection");
            EXPECT_EQ(error.code(), static_cast<long>(ORVConnectionError::invalidResponse));
            EXPECT_EQ(httpStatusOf(error), c.status);
        } else {
            // The code is the same as for a bad HTTP status, but userInfo is empty, as the status
            // was not what went wrong.
            expectTransportError(result, ORVConnectionError::invalidResponse);
        }
    }
    EXPECT_FALSE(logs->anyContains("secret"));
}

TEST_F(NetworkConnectionTest, AnAnswerIsSettledOnTheMainQueueStraightFromTheTransfer) {
    // The promise's observer runs on the thread that settles it: the HTTP client's thread posts
    // the answer to the main queue, where it is read and settled; no pool thread in between.
    enum Where { nowhere, onMain, elsewhere };
    for (const bool succeeds : {true, false}) {
        // The status stays 200 in both rounds, so it is the text "not json" that brings about the
        // refusal.
        answer = succeeds ? R"({"Success":true})" : "not json";
        // Atomic because the observer runs on whichever thread settles the promise; if that were
        // not the main thread, the test has to be able to read the value and report it.
        std::atomic<int> settled{nowhere};
        auto note = [&settled] { settled = platform::dispatch::isMainThread() ? onMain : elsewhere; };
        connection->getDictPromise(RequestType::getClock, nullptr)
            .observe([&](const nlohmann::json&) { note(); }, [&](const Error&) { note(); });
        ASSERT_TRUE(runUntil([&] { return settled != nowhere; }));
        EXPECT_EQ(settled, onMain) << (succeeds ? "answer" : "refusal");
    }
}

TEST_F(NetworkConnectionTest, ErrorsOfTheHTTPClientPassUnchanged) {
    // Kept alive for the whole test, so that the address stays one that refuses connections while
    // the request is tried.
    orvanta::testing::RefusingPort refusing;
    auto unreachable =
        std::make_shared<NetworkConnection>(MessagingConsumerProperties(7, 9, refusing.hostAndPort()), "c1");
    auto promise = unreachable->getDictPromise(RequestType::getClock, nullptr);
    std::optional<Error> error;
    // The handler is sent to the main queue, so error can be a plain variable, unlike the atomic
    // in the observer test above.
    promise.catchError(platform::dispatch::Queue::main(), [&](const Error& e) { error = e; });
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
    // The domain shows that the client's error was not wrapped in one of NetworkConnection's own.
    EXPECT_EQ(error->domain(), platform::net::UrlError::Domain);
}

TEST_F(NetworkConnectionTest, PushRegistrationPostsTheExactBodyWithEscapedValues) {
    // A quote and a newline in the consumer id would break the JSON body if they were pasted in
    // unescaped.
    auto quoting = std::make_shared<NetworkConnection>(MessagingConsumerProperties(7, 9, server.hostAndPort()),
                                                       "c\"1\n");
    // The bytes 0xAB and 0x01 must arrive as "ab01": lower case, with the leading zero of the
    // second byte kept.
    auto result = call([&](auto done) { quoting->registerForPushNotifications({0xAB, 0x01}, done); });
    ASSERT_TRUE(result.results && result.results->isSuccess());
    EXPECT_TRUE(result.onMain);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/v1.0/messaging/mobileSDK/register");
    EXPECT_EQ(sent[0].contentType, "application/json");
    // Compared as text, since parsing would hide a change in the tabs, the line breaks or the
    // order of the members. applicationId is sent as the text "7", not as a number.
    EXPECT_EQ(sent[0].body,
              "{\n"
              "\t\"externalAppId\": \"\",\n"
              "\t\"userId\": \"c\\\"1\\n\",\n"
              "\t\"platform\": \"apns\",\n"
              "\t\"pnToken\": \"ab01\",\n"
              "\t\"applicationId\": \"7\"\n"
              "}");
    // Reading the body back shows that the escapes stand for the original id.
    auto parsed = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(parsed["userId"], "c\"1\n");
}

TEST_F(NetworkConnectionTest, UnregistrationPostsAnEmptyJSONTypedBody) {
    auto result = call([&](auto done) { connection->unregisterForPushNotifications(done); });
    ASSERT_TRUE(result.results && result.results->isSuccess());
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/v1.0/messaging/mobileSDK/unregister?reqId=4&platform=apns&applicationConsumerId=c1");
    // The values travel in the query, yet the content type is still expected to be JSON although
    // the body is empty.
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[0].contentType, "application/json");
}

TEST_F(NetworkConnectionTest, SendPostsTheEnvelopeWithExactlyItsMembers) {
    answer = R"({"Success":true,"body":{"sequence":3}})";
    auto result = call([&](auto done) { connection->send(ORVMessage("brand", "dialog", "c1", "hello"), std::nullopt, done); });
    ASSERT_TRUE(result.results && result.results->isSuccess());
    EXPECT_EQ(result.results->value()["body"]["sequence"], 3);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/v1.0/messaging/mobileSDK/message?applicationId=7&providerId=9");
    EXPECT_EQ(sent[0].contentType, "application/json");
    auto envelope = nlohmann::json::parse(sent[0].body);
    std::vector<std::string> keys;
    // nlohmann::json walks an object in sorted key order, so the expected list is alphabetical,
    // whatever order the members were written in.
    for (auto& [key, value] : envelope.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"body", "id", "kind", "type"}));
    EXPECT_EQ(envelope["type"], ".zem.ms.PublishEvent");
    EXPECT_EQ(envelope["kind"], "req");
    EXPECT_EQ(envelope["body"]["event"]["message"], "hello");
    // The envelope and the event inside it have separate ids.
    EXPECT_NE(envelope["id"], envelope["body"]["eventId"]);
}

TEST_F(NetworkConnectionTest, TheTraceShowsRequestsButNeverMessageTextsOrTokensAndOnlyWithTheConsoleSwitch) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // First round, with the console switch off: the request must leave nothing on standard error.
    // Standard output is captured from here to the end of both rounds.
    call([&](auto done) { connection->send(ORVMessage("brand", "dialog", "c1", "secret words"), std::nullopt, done); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The trace goes to the log's console: bodies by their size only, and nothing to standard output.
    LogsManager::setPrintLogEntries(true);
    ::testing::internal::CaptureStderr();
    call([&](auto done) { connection->send(ORVMessage("brand", "dialog", "c1", "secret words"), std::nullopt, done); });
    // An event whose message is an object, not plain text. Its caption and its preview data have
    // to stay out of the trace as well.
    const nlohmann::json photo = {{"type", "ContentEvent"},
                                  {"contentType", "hosted/file"},
                                  {"message", {{"caption", "secret caption"}, {"preview", "data:image/jpeg;base64,SECRETPIXELS"}}}};
    call([&](auto done) { connection->send(ORVMessage::forEvent("brand", "dialog", "c1", photo), std::nullopt, done); });
    call([&](auto done) { connection->registerForPushNotifications({0xde, 0xad, 0xbe, 0xef, 0x01, 0x23}, done); });
    const std::string output = ::testing::internal::GetCapturedStderr();
    // The switch is static and would outlast this test, so it is turned off before the checks.
    LogsManager::setPrintLogEntries(false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(output.find("POST: https://" + server.hostAndPort() + "/api/v1.0/messaging/mobileSDK/message"),
              std::string::npos);
    EXPECT_NE(output.find("⇣⇣ POST RESUTS ⇣⇣"), std::string::npos);
    // The trace gives a body as its size in bytes, so this ending shows that bodies were traced at
    // all; without it the searches below could pass on an empty trace.
    EXPECT_NE(output.find(" bytes>"), std::string::npos);
    EXPECT_EQ(output.find("secret words"), std::string::npos);
    EXPECT_EQ(output.find("secret caption"), std::string::npos);
    EXPECT_EQ(output.find("SECRETPIXELS"), std::string::npos);
    // The token's six bytes written as hex, in full. The first eight digits alone may be logged,
    // as the next test expects.
    EXPECT_EQ(output.find("deadbeef0123"), std::string::npos);
}

TEST_F(NetworkConnectionTest, ThePushTokenIsLoggedAsItsFirstEightHexDigits) {
    auto capture = orvanta::testing::LogCapture::install();
    call([&](auto done) { connection->registerForPushNotifications({0xde, 0xad, 0xbe, 0xef, 0x01, 0x23}, done); });
    EXPECT_TRUE(capture->contains(LogLevel::INFO, "Registering for push notifications with device token: deadbeef"));
    EXPECT_FALSE(capture->anyContains("deadbeef0123"));
}

TEST_F(NetworkConnectionTest, CloseWithoutAStreamDoesNothing) {
    connection->close();
    // Lets work queued by close() run first, so a request sent late would still be seen.
    runUntilIdle();
    EXPECT_TRUE(requests().empty());
}

}  // namespace

namespace {

// A transcript answer of about the given size: events of 16 KB text each.
std::string transcriptOfBytes(std::size_t bytes) {
    // Builds an answer with the shape of a transcript, its events under body.changes. A size of 0
    // gives an empty list.
    nlohmann::json events = nlohmann::json::array();
    const std::string text(16000, 'x');
    // Counts 40 bytes for the JSON around each text, a little more than it takes, so the result
    // comes out slightly smaller than asked. The margin of 256 KiB used below is far larger than
    // that difference.
    for (std::size_t size = 0; size < bytes; size += text.size() + 40) {
        // The size is read before the event is added, so the sequence numbers start at 0.
        events.push_back({{"sequence", events.size()}, {"message", text}});
    }
    return nlohmann::json{{"Success", true}, {"body", {{"changes", events}}}}.dump();
}

}  // namespace

TEST_F(NetworkConnectionTest, ALongTranscriptOverTheGeneralJsonBoundIsStillRead) {
    // Just over the general JSON bound of 4 MiB.
    answer = transcriptOfBytes((std::size_t{4} << 20) + (std::size_t{256} << 10));
    const auto result = getDict(RequestType::queryMessages,
                                {{"referenceID", "b1"}, {"dialogId", "d1"}, {"newerThanSequence", 0}});
    ASSERT_TRUE(result.results);
    ASSERT_TRUE(result.results->isSuccess());
    // 4,456,448 bytes at 16,040 per event make 278 events, so a count above 270 shows that the
    // list was not cut short.
    EXPECT_GT(result.results->value()["body"]["changes"].size(), 270u);
}

TEST(RestAnswerTest, TheSizeAndDepthBoundsRefuseAndLogTheSize) {
    auto logs = orvanta::testing::LogCapture::install();
    // One byte over the bound, and valid JSON: an object with nothing but spaces inside. Its size
    // is thus the sole reason to refuse it.
    std::string tooLarge(RestAnswer::MaxBytes + 1, ' ');
    tooLarge.front() = '{';
    tooLarge.back() = '}';
    EXPECT_FALSE(RestAnswer::parse(tooLarge));
    EXPECT_TRUE(logs->anyContains("REST answer of " + std::to_string(RestAnswer::MaxBytes + 1) + " bytes is over the bound"));

    const std::string deep = std::string(RestAnswer::MaxDepth + 1, '[') + std::string(RestAnswer::MaxDepth + 1, ']');
    EXPECT_FALSE(RestAnswer::parse(deep));
    EXPECT_TRUE(logs->anyContains("REST answer of " + std::to_string(deep.size()) + " bytes is not JSON"));
    // Exactly at the bound is still accepted. The text is an array, so parse itself does not
    // insist on an object at the top.
    const std::string fine = std::string(RestAnswer::MaxDepth, '[') + std::string(RestAnswer::MaxDepth, ']');
    EXPECT_TRUE(RestAnswer::parse(fine));

    // Returns whether the error was one about size, which it then logs along with the error's own
    // text. A time-out gives false.
    EXPECT_TRUE(RestAnswer::reportTooLarge(platform::net::UrlError::make(
        platform::net::UrlError::DataLengthExceedsMaximum, "The answer of 104857600 bytes is over the bound of 67108864 bytes.")));
    EXPECT_TRUE(logs->anyContains("REST answer of more than 67108864 bytes refused"));
    EXPECT_TRUE(logs->anyContains("The answer of 104857600 bytes"));
    EXPECT_FALSE(RestAnswer::reportTooLarge(platform::net::UrlError::make(platform::net::UrlError::TimedOut, "x")));
}
