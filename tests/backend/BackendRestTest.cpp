// The back end's REST endpoints, called as the library calls them, through the platform's HTTP
// client that trusts only the test CA. The stream is not needed here: no Prosody is started.
#include "TestConsumer.h"

#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/responses/GetClock.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/QueryMessages.h"
#include "protocol/responses/RequestStovraURL.h"
#include "protocol/responses/SubscribeExConversations.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using nlohmann::json;
using orvanta::testing::LocalBackend;
using orvanta::testing::TestConsumer;

namespace {

// Gives each test a back end and a consumer of its own, so subscriptions, faults and a shifted
// clock do not carry over to the next test. Tests act in two ways: consumer sends requests as the
// library would, and backend.control() arranges or inspects the state behind them.
class BackendRestTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        // ASSERT_TRUE leaves SetUp on failure, so no consumer is built on a back end that did not
        // start, and gtest then skips the test body.
        ASSERT_TRUE(backend.start()) << backend.lastError();
        // The id holds spaces and an "&", which would end the query parameter early if sent raw;
        // consumerQuery() therefore encodes it.
        consumer = std::make_unique<TestConsumer>(backend, "consumer & co");
    }
    void TearDown() override {
        consumer.reset();
        ManualClockTest::TearDown();
    }

    static std::string api(const std::string& pathAndQuery) { return TestConsumer::api(pathAndQuery); }
    std::string consumerQuery() const { return "consumerId=" + TestConsumer::encode(consumer->consumerId()); }

    // Options are given by position, so the values here must follow the order of its members.
    // Declared before consumer, the back end is also destroyed after it.
    LocalBackend backend{LocalBackend::Options{"consumer", true, "", false}};
    std::unique_ptr<TestConsumer> consumer;
};

TEST_F(BackendRestTest, AnswersTheLibrarysRequestsInTheShapesItReads) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const orvanta::GetClock clock(consumer->json("GET", api("clock?reqId=1")));
    ASSERT_TRUE(clock.body && clock.body->currentTime);
    EXPECT_NEAR(static_cast<double>(*clock.body->currentTime->int64Value()), static_cast<double>(now), 60000.0);
    // Moves the service's clock an hour ahead (3600000 ms). Real time also passes between the two
    // readings, so the difference is checked as at least an hour, not exactly one.
    backend.control("POST", "/control/clock", R"({"offsetMillis": 3600000})");
    const orvanta::GetClock later(consumer->json("GET", api("clock?reqId=1")));
    EXPECT_GE(*later.body->currentTime->int64Value() - *clock.body->currentTime->int64Value(), 3600000);

    const auto configuration = consumer->json("GET", api("configuration?platform=ios&brandId=brand-1"));
    EXPECT_EQ(configuration["sdkConf"][0]["id"], "os.min.version");
    EXPECT_EQ(configuration["accountConf"][0]["propertyValue"]["value"], true);

    const auto domains = consumer->json("GET", "/ndrx/account/brand-1/service/baseURI.json?version=1.0");
    ASSERT_TRUE(domains["baseURIs"].is_array());
    for (const auto& entry : domains["baseURIs"]) EXPECT_EQ(entry["baseURI"], backend.baseDomain());
    // An encoded "/" belongs to the brand id: the route is found on the path as sent.
    const auto slashed = consumer->json("GET", "/ndrx/account/brand%2F1/service/baseURI.json?version=1.0");
    ASSERT_TRUE(slashed["baseURIs"].is_array());
    // "brand%2F1" stays one path segment while the route is chosen and is decoded to "brand/1" for
    // the answer. A plain slash, as in "a/b" in the refusal test, makes two segments and gets 404.
    EXPECT_EQ(slashed["baseURIs"][0]["account"], "brand/1");

    // The open sends the unsubscribe with an empty brand; the start-up chain then subscribes.
    const auto unsubscribed = consumer->json(
        "GET", api("unsubscribe?reqId=1&" + consumerQuery() + "&brandId=&applicationId=7&providerId=9"));
    // value() falls back to true, so an answer without "Success" passes and only an explicit false
    // fails.
    EXPECT_NE(unsubscribed.value("Success", true), false);
    const orvanta::SubscribeExConversations subscribed(consumer->json(
        "GET", api("subscription?reqId=2&" + consumerQuery() + "&brandId=brand-1&lastTimeUpdated=0&applicationId=7&providerId=9")));
    ASSERT_TRUE(subscribed.body && subscribed.body->subscriptionId);
    const auto subscriptions = backend.control("GET", "/control/subscriptions");
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0]["consumerId"], "consumer & co");  // decoded as the library encoded it

    const orvanta::PublishEvent published(consumer->json(
        "POST", api("message?applicationId=7&providerId=9"),
        TestConsumer::textEnvelope("brand-1", "dialog-1", consumer->consumerId(), "Hello, brand")));
    ASSERT_TRUE(published.body);
    EXPECT_EQ(published.body->sequence, 0);
    // newerThanSequence=0 still returns the event with sequence 0: zero asks for the whole
    // transcript and is not read as "greater than 0".
    const orvanta::QueryMessages transcript(consumer->json(
        "GET", api("conversationTranscript?referenceId=brand-1&dialogId=dialog-1&newerThanSequence=0&reqId=3&applicationId=7&providerId=9")));
    ASSERT_TRUE(transcript.body && transcript.body->messages);
    ASSERT_EQ(transcript.body->messages->size(), 1u);
    EXPECT_EQ(*transcript.body->messages->front()->event->textContent(), "Hello, brand");

    // Push registration: the body the library writes, a tab before each member.
    const std::string registration = "{\n\t\"externalAppId\": \"\",\n\t\"userId\": \"consumer-1\",\n\t\"platform\": "
                                     "\"apns\",\n\t\"pnToken\": \"0aff\",\n\t\"applicationId\": \"7\"\n}";
    EXPECT_EQ(consumer->json("POST", api("register"), registration)["Success"], true);
    EXPECT_EQ(backend.control("GET", "/control/push").size(), 1u);
    EXPECT_EQ(consumer->json("POST", api("unregister?reqId=4&platform=apns&applicationConsumerId=consumer-1"))["registered"],
              true);
    EXPECT_TRUE(backend.control("GET", "/control/push").empty());

    // json::array keeps the body an array even with a single record; the endpoint refuses a bare
    // object, an empty array and a record that lacks members. A null value, as in subContext, is
    // accepted.
    const json records = json::array({json{{"url", ""}, {"time", "2024-05-01 10:00:00.000"}, {"logLevel", "ERROR"},
                                           {"context", "iOSSDK"}, {"msg", "line"}, {"namespace", ""},
                                           {"accountId", "brand-1"}, {"uid", "0B3C6D8E-1F2A-4B5C-9D6E-7F8091A2B3C4"},
                                           {"sdkVersion", "1.0.0"}, {"title", "line"}, {"subContext", nullptr}}});
    EXPECT_EQ(consumer->json("POST", "/api/quillary/log/", records.dump(2))["received"], 1);
    EXPECT_EQ(backend.control("GET", "/control/logs").size(), 1u);

    // The filter matches the endpoint's own name, so the earlier unsubscribe is not in the list.
    // Parameters are kept as the text that was sent, hence "0" and not the number 0.
    const auto journal = backend.control("GET", "/control/requests?endpoint=subscription");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["params"]["lastTimeUpdated"], "0");
}

// The agent offers a secure form: its page opens with the one-time key until the consumer's
// submission (which must name a form of that dialog) is stored.
TEST_F(BackendRestTest, AFormPageOpensWithItsKeyUntilItsSubmissionArrives) {
    // The consumer's first text opens the dialog.
    consumer->json("POST", api("message?applicationId=7&providerId=9"),
                   TestConsumer::textEnvelope("brand-1", "dialog-1", consumer->consumerId(), "Hello"));
    const auto offered = backend.control("POST", "/control/agent/form", R"({"dialogId": "dialog-1", "title": "Card"})");
    // The consumer's text took sequence 0 and the scripted agent has added nothing in between, so
    // the offer is 1.
    EXPECT_EQ(offered["sequence"], 1);
    const auto pagePath = offered["pagePath"].get<std::string>();
    const auto invitationId = offered["invitationId"].get<std::string>();
    const auto page = consumer->request("GET", pagePath);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->statusCode, 200);
    EXPECT_NE(page->body.find("<title>Card</title>"), std::string::npos);
    EXPECT_EQ(consumer->request("GET", "/forms/" + invitationId + "?otk=0000")->statusCode, 401);

    // Builds a submission from a text envelope: dialog, brand and consumer stay as they are and
    // only the event is swapped. The invitation id is the one thing that varies between calls.
    const auto submission = [&](const std::string& invitation) {
        auto envelope = json::parse(TestConsumer::textEnvelope("brand-1", "dialog-1", consumer->consumerId(), ""));
        envelope["body"]["event"] = {{"type", "ContentEvent"},
                                     {"contentType", "forms/secure-submission"},
                                     {"message", {{"submissionId", "sub-1"}, {"invitationId", invitation}}}};
        return consumer->request("POST", api("message?applicationId=7&providerId=9"), envelope.dump());
    };
    EXPECT_EQ(submission("inv-of-nobody")->statusCode, 400);
    // A refused submission must not use up the form, so the page still opens with its key.
    EXPECT_EQ(consumer->request("GET", pagePath)->statusCode, 200);
    EXPECT_EQ(submission(invitationId)->statusCode, 200);
    // The address that just gave 200 now gives 410, which sets a form already submitted apart from
    // a wrong key (401).
    EXPECT_EQ(consumer->request("GET", pagePath)->statusCode, 410);
    const auto forms = backend.control("GET", "/control/forms");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0]["submissionId"], "sub-1");
    const auto reports = backend.control("GET", "/control/conversations/reports?dialogId=dialog-1");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["event"]["message"]["invitationId"], invitationId);
}

// Runs a table of bad requests through one check: the expected status, and a JSON object with
// Success false and a non-empty reason. At the end the service must hold no conversation, although
// some rows carry a well-formed envelope.
TEST_F(BackendRestTest, RefusesMalformedRequestsWithAReasonTheLibraryCountsAsFailure) {
    const std::string message = api("message?applicationId=7&providerId=9");
    const std::string envelope = TestConsumer::textEnvelope("brand-1", "dialog-1", "consumer-1", "Hi");
    // An empty contentType stands for application/json, which the loop fills in before sending.
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        std::string contentType;
        int status;
    };
    // The clock takes reqId=1 exactly once and nothing else. An unsubscribe may have an empty
    // brandId but not a missing one, and its consumerId may not be empty. The token "0G" is
    // refused where "0aff" is accepted. The body of 2 << 20 = 2097152 spaces is not JSON either,
    // so its 413 shows that size is judged before content.
    const Case cases[] = {
        {"GET", api("clock"), "", "", 400},
        {"GET", api("clock?reqId=2"), "", "", 400},
        {"GET", api("clock?reqId=1&reqId=2"), "", "", 400},
        {"GET", api("clock?reqId=1&extra=1"), "", "", 400},
        {"GET", api("discovery?consumerId=x"), "", "", 400},
        {"GET", api("configuration?platform=android&brandId=b"), "", "", 400},
        {"GET", api("configuration?platform=ios"), "", "", 400},
        {"GET", api("unsubscribe?reqId=1&consumerId=&brandId=&applicationId=7&providerId=9"), "", "", 400},
        {"GET", api("unsubscribe?reqId=1&consumerId=c&applicationId=7&providerId=9"), "", "", 400},
        {"GET", api("unsubscribe?reqId=1&consumerId=c&brandId=&applicationId=seven&providerId=9"), "", "", 400},
        {"GET", api("subscription?reqId=2&consumerId=c&brandId=b&lastTimeUpdated=soon&applicationId=7&providerId=9"), "", "", 400},
        {"GET", api("subscription?reqId=2&consumerId=c&brandId=b&lastTimeUpdated=-5&applicationId=7&providerId=9"), "", "", 400},
        {"GET", api("subscription?reqId=2&consumerId=c&brandId=&lastTimeUpdated=0&applicationId=7&providerId=9"), "", "", 400},
        {"GET", api("conversationTranscript?referenceId=b&dialogId=d&newerThanSequence=1.5&reqId=3&applicationId=7&providerId=9"), "", "", 400},
        {"GET", api("conversationTranscript?referenceId=b&dialogId=d&newerThanSequence=1&reqId=3&applicationId=7"), "", "", 400},
        {"POST", message, envelope, "text/plain", 415},
        {"POST", message, "not json", "application/json", 400},
        {"POST", message, "[]", "application/json", 400},
        {"POST", api("message?applicationId=7"), envelope, "application/json", 400},
        {"POST", message, R"({"id":"x","type":".zem.ms.PublishEvent","kind":"req","body":{}})", "application/json", 400},
        {"POST", message, std::string(2 << 20, ' '), "application/json", 413},
        {"GET", message, "", "", 405},
        {"GET", api("clocks?reqId=1"), "", "", 404},
        {"GET", "/somewhere/else", "", "", 404},
        {"POST", api("register"), "{\n\t\"externalAppId\": \"\",\n\t\"userId\": \"a\"b\"\n}", "application/json", 400},
        {"POST", api("register"), R"({"externalAppId":"","userId":"u","platform":"gcm","pnToken":"00","applicationId":"7"})", "application/json", 400},
        {"POST", api("register"), R"({"externalAppId":"","userId":"u","platform":"apns","pnToken":"0G","applicationId":"7"})", "application/json", 400},
        {"POST", api("unregister?reqId=4&platform=apns&applicationConsumerId=c"), "{}", "application/json", 400},
        {"POST", api("unregister?reqId=4&platform=apns"), "", "application/json", 400},
        {"GET", "/ndrx/account/brand-1/service/baseURI.json", "", "", 400},
        {"GET", "/ndrx/account/brand-1/service/baseURI.json?version=2.0", "", "", 400},
        {"GET", "/ndrx/account/a/b/service/baseURI.json?version=1.0", "", "", 404},
        {"GET", "/ndrx/account/brand-1/service/other.json?version=1.0", "", "", 404},
        {"POST", "/api/quillary/log/", R"({"msg":"not an array"})", "application/json", 400},
        {"POST", "/api/quillary/log/", R"([{"msg":"missing members"}])", "application/json", 400},
        {"POST", "/api/quillary/log/", "[]", "application/json", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path.substr(0, 120));
        const auto response = consumer->request(c.method, c.path, c.body, c.contentType.empty() ? "application/json" : c.contentType);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, c.status) << response->body;
        // With exceptions off, an answer that is not JSON becomes a discarded value; is_object()
        // is then false and the body is printed, instead of an exception ending the test.
        const auto body = json::parse(response->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << response->body;
        // The fallbacks are the failing values, so a missing "Success" or "reason" counts as an
        // error.
        EXPECT_FALSE(body.value("Success", true));
        EXPECT_FALSE(body.value("reason", "").empty());
    }
    // Discovery has no stream to hand out here.
    EXPECT_EQ(consumer->request("GET", api("discovery"))->statusCode, 503);
    // Nothing of the refused requests changed the service.
    EXPECT_TRUE(backend.control("GET", "/control/conversations").empty());
}

// Follows one photo through a signed upload and a signed download, then breaks one condition at a
// time: the method, the expiry, the signature, the stored object and the set of parameters.
TEST_F(BackendRestTest, TheObjectStoreChecksTemporarySignaturesAndExpiry) {
    auto sign = [&](const std::string& method, const std::string& path, int expiresIn) {
        const orvanta::RequestStovraURL answer(backend.control(
            "POST", "/control/objectStore/sign",
            json{{"method", method}, {"relativePath", path}, {"expiresIn", expiresIn}}.dump()));
        // EXPECT is used because ASSERT returns without a value and this lambda must return a
        // string. Without a body the caller gets an empty address.
        EXPECT_TRUE(answer.body);
        // The object-store address exactly as the library builds it.
        return answer.body ? answer.body->relativePath + "?temp_url_sig=" + answer.body->tempURLSig +
                                 "&temp_url_expires=" + answer.body->tempURLExpiry
                           : std::string();
    };
    const std::string photo(3000, '\x7f');
    const auto upload = sign("PUT", "/storage/brand-1/photo.jpg", 300);
    auto put = consumer->request("PUT", upload, photo, "image/jpeg");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->statusCode, 201);

    const auto download = sign("GET", "/storage/brand-1/photo.jpg", 300);
    auto get = consumer->request("GET", download);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->statusCode, 200);
    EXPECT_EQ(get->body, photo);
    EXPECT_EQ(get->header("Content-Type").value_or(""), "image/jpeg");

    EXPECT_EQ(consumer->request("GET", upload)->statusCode, 401);  // an upload signature does not download
    // The signature is made for this very path and method; only the expiry, put in the past by -1,
    // gets it refused.
    EXPECT_EQ(consumer->request("GET", sign("GET", "/storage/brand-1/photo.jpg", -1))->statusCode, 401);
    EXPECT_EQ(consumer->request("GET", "/storage/brand-1/photo.jpg")->statusCode, 401);
    // The signature holds and only the object is absent, so the answer is 404 rather than 401.
    EXPECT_EQ(consumer->request("GET", sign("GET", "/storage/brand-1/none.jpg", 300))->statusCode, 404);
    EXPECT_EQ(consumer->request("GET", download + "&extra=1")->statusCode, 400);
}

// An arranged fault replaces an endpoint's answers for "count" requests, after which the real
// handler answers again; DELETE drops the faults that are left.
TEST_F(BackendRestTest, ArrangedFaultsReachTheClientOnceEach) {
    backend.control("POST", "/control/faults",
                    R"({"endpoint": "unsubscribe", "status": 200, "body": {"Success": false}, "count": 1})");
    const std::string unsubscribe = api("unsubscribe?reqId=1&consumerId=c&brandId=&applicationId=7&providerId=9");
    auto first = consumer->request("GET", unsubscribe);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statusCode, 200);
    EXPECT_EQ(json::parse(first->body)["Success"], false);
    EXPECT_NE(json::parse(consumer->request("GET", unsubscribe)->body).value("Success", true), false);

    // A string body is sent as it is, so the client gets <html> without JSON quotes. One of the 3
    // faults is used here and the DELETE discards the other two; otherwise the next clock request
    // would get 500 as well.
    backend.control("POST", "/control/faults", R"({"endpoint": "clock", "status": 500, "body": "<html>", "count": 3})");
    EXPECT_EQ(consumer->request("GET", api("clock?reqId=1"))->body, "<html>");
    backend.control("DELETE", "/control/faults");
    EXPECT_EQ(consumer->request("GET", api("clock?reqId=1"))->statusCode, 200);
}

}  // namespace
