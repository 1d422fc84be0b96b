// The account configuration fetched through the library's REST client from a loopback HTTPS
// server that answers like the back end.
#include "facade/ConfigurationManager.h"

#include "foundation/constants/QVNotificationName.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "session/network/MessagingConsumerProperties.h"
#include "session/network/NetworkConnection.h"
#include "support/HttpsTestServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

// Each setting wraps its value in a nested propertyValue object. The sdkConf versions are read
// back from the manager itself, while the accountConf flag arrives in the AccountConfiguration
// handed to the callback.
constexpr const char* servedAnswer = R"({
    "sdkConf": [
        {"id": "os.min.version", "propertyValue": {"value": "1.0"}},
        {"id": "sdk.min.version", "propertyValue": {"value": "1.0.0"}}
    ],
    "accountConf": [
        {"id": "messaging.file.sharing.enabled", "propertyValue": {"value": true}}
    ]
})";

class ConfigurationOverRestTest : public testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::net::HttpClient::shared().setCaFile(testing::TestCertificates::shared().caFile);
        // The client is shared by the whole process, so a response kept from an earlier test could
        // answer in place of this test's server and upset the count of requests.
        platform::net::HttpClient::shared().clearCache();
        // The pattern takes any path below mobileSDK, so the exact address is checked by the test
        // and not by the route. The handler runs on the server's thread, hence the lock around the
        // reply and the record.
        server.server().Get(R"(/api/v1\.0/messaging/mobileSDK/.*)",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::lock_guard lock(mutex);
                                // The target is the path and query as sent, still percent-encoded,
                                // which lets a test see how an id was escaped.
                                targets.push_back(request.target);
                                response.status = status;
                                response.set_content(body, "application/json");
                            });
        // The loop after this yields until the server reports that it runs; without it a first
        // request could find nobody listening.
        server.start();
        while (!server.server().is_running()) std::this_thread::yield();
        connection = std::make_shared<NetworkConnection>(MessagingConsumerProperties(7, 9, server.hostAndPort()),
                                                         "consumer-1");
        manager = std::make_unique<ConfigurationManager>(connection);
        errorToken = NotificationCenter::defaultCenter().addObserver(
            QVNotificationName::SDK_ERROR, [this](const Notification& n) { posted.push_back(n); });
    }

    void TearDown() override {
        // The center outlives the fixture and the observer's closure writes to its posted list, so
        // a later SDK_ERROR would otherwise reach a destroyed object.
        NotificationCenter::defaultCenter().removeObserver(errorToken);
        ManualClockTest::TearDown();
    }

    // Sets the reply for every request from now until the next call.
    void answer(int httpStatus, std::string text) {
        std::lock_guard lock(mutex);
        status = httpStatus;
        body = std::move(text);
    }

    // Returns a copy made under the lock, so a test can compare it while the server's thread may
    // still append.
    std::vector<std::string> requestTargets() {
        std::lock_guard lock(mutex);
        return targets;
    }

    // The callback may run later on the main queue, or before this returns when the cache holds
    // the answer. A failed request adds nothing to answers.
    void ask(const std::string& referenceID) {
        manager->accountConfiguration(referenceID, 1400,
                                      [this](const AccountConfiguration& c) { answers.push_back(c); });
    }

    testing::HttpsTestServer server;
    std::mutex mutex;  // guards the three below, shared with the server's thread
    int status = 200;
    std::string body;
    std::vector<std::string> targets;

    std::shared_ptr<NetworkConnection> connection;
    std::unique_ptr<ConfigurationManager> manager;
    std::vector<AccountConfiguration> answers;
    std::vector<Notification> posted;
    platform::foundation::ObserverToken errorToken;
};

TEST_F(ConfigurationOverRestTest, BackEndAnswerEnablesFileSharingAndIsThenServedFromTheCache) {
    answer(200, servedAnswer);
    ask("brand 1");
    EXPECT_TRUE(answers.empty()) << "the answer comes later, on the main queue";
    ASSERT_TRUE(runUntil([this] { return !answers.empty(); }));

    EXPECT_TRUE(answers[0].fileSharingEnabled);
    EXPECT_EQ(manager->osMinVersion(), std::optional<std::string>("1.0"));
    EXPECT_EQ(manager->sdkMinVersion(), std::optional<std::string>("1.0.0"));
    // The space in "brand 1" must leave as %201 in brandId=brand%201. Comparing the whole list
    // also proves that only one request was made.
    EXPECT_EQ(requestTargets(),
              std::vector<std::string>{"/api/v1.0/messaging/mobileSDK/configuration?platform=ios&brandId=brand%201"});

    ask("brand 1");
    EXPECT_EQ(answers.size(), 2U) << "served from the cache before the call returned";
    // Lets work still queued run first, so that a second request started behind the cached answer
    // could show in the count.
    runUntilIdle();
    EXPECT_EQ(requestTargets().size(), 1U);
    EXPECT_TRUE(posted.empty());
}

// The host learns what the server answered (its status), never the request's address or query.
TEST_F(ConfigurationOverRestTest, FailedRequestPostsOneSdkError103NamingTheStatus) {
    // All rounds ask one manager for the same id, so a failure that was remembered would show as a
    // missing error. The posted list is cleared each round, but answers is not: it must stay empty
    // throughout.
    for (const int status : {500, 503, 404}) {
        SCOPED_TRACE(status);
        posted.clear();
        answer(status, R"({"error":"unavailable"})");
        ask("brand-1");
        ASSERT_TRUE(runUntil([this] { return !posted.empty(); }));
        // The wait above ends at the first error; running on gives a duplicate the chance to
        // appear before the size is checked.
        runUntilIdle();

        ASSERT_EQ(posted.size(), 1U);
        const auto* error = std::any_cast<Error>(&posted[0].object);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), "com.tidewell.qvmessagingsdk");
        EXPECT_EQ(error->code(), 103);
        const std::string description = error->localizedDescription();
        EXPECT_NE(description.find("HTTP status " + std::to_string(status)), std::string::npos) << description;
        // The word "brand" is in both the query's key and the id asked for, and "unavailable" is
        // only in the reply's body, so neither the query nor the server's text may reach the
        // description.
        EXPECT_EQ(description.find("brand"), std::string::npos) << description;
        EXPECT_EQ(description.find("unavailable"), std::string::npos) << description;
        EXPECT_TRUE(answers.empty());
    }
}

}  // namespace
}  // namespace orvanta
