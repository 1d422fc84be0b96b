// The session model over the real transport: the back end's REST side on a local HTTPS server
// and its stream on a local Prosody.
#include "foundation/constants/QVNotificationName.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "session/model/QVModel.h"
#include "session/model/SessionModelFakes.h"
#include "session/stream/XmppPeer.h"
#include "session/support/SessionTestSupport.h"
#include "support/HttpsTestServer.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using State = ConnectionState;

namespace {

// Milliseconds since the Unix epoch, sent as currentTime by the fake clock endpoint. The first
// test subtracts the local time from it to get the clock difference it expects.
constexpr std::int64_t ServerTime = 1893456000000;  // 2030-01-01

// Builds one real model over two local servers, with fakes for engine, store and observer. HTTP
// calls land in requests and engine calls in journal, so a test can check both what the model
// asked the back end and what it then did, in order. Adding the observer as delegate starts the
// connection; the tests then wait with runUntil and move time with advance.
class SessionIntegrationTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The store has to be running before the conversation and the user are made from it.
        ASSERT_TRUE(testStore.start(directory.path() / "container"));
        conversation = testStore.makeConversation("brand-1", "h1");
        observer = std::make_shared<FakeObserver>("brand-1", conversation);
        store->user = testStore.makeUser("consumer-1");
        logs = LogCapture::install();
        platform::net::Reachability::shared().setOverride(true);
        ASSERT_TRUE(prosody.start()) << "prosody did not start";
        useServer(prosody);
        // The capture takes lowercase letters up to the first other character, so a path ending in
        // mobileSDK/clock/7 is recorded as "clock".
        http.server().Get(R"(/api/v1\.0/messaging/mobileSDK/([a-z]+).*)",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              const std::string endpoint = request.matches[1];
                              // Endpoints without a case of their own get this plain success
                              // answer.
                              nlohmann::json answer = {{"Success", true}};
                              {
                                  // The handler runs on a thread of the HTTP server while the test
                                  // thread counts requests, so the list is touched under the lock.
                                  std::lock_guard lock(mutex);
                                  requests.push_back(endpoint);
                                  if (endpoint == "discovery") answer = discovery;
                              }
                              if (endpoint == "clock") answer = {{"kind", "resp"}, {"body", {{"currentTime", ServerTime}}}};
                              if (endpoint == "subscription") {
                                  answer = {{"kind", "resp"},
                                            {"body", {{"subscriptionId", "sub-1"}, {"changes", nlohmann::json::array()}}}};
                              }
                              response.set_content(answer.dump(), "application/json");
                          });
        // The route is registered before the server starts, and the server starts before the model
        // is built, because the model's properties need its host and port.
        http.start();
        store->openConversations = {conversation};
        QVModel::Environment environment;
        environment.engine = engine;
        environment.store = store;
        // No jitter: the tests name the back-off's times, and a retry drawn early would reach the
        // server before the moment a test says nothing has happened yet.
        environment.retryJitter = [] { return 0.0; };
        // The environment is moved away, but the fixture keeps its own shared pointers to engine
        // and store, so the tests can still inspect them.
        model = QVModel::create(MessagingConsumerProperties(7, 9, http.hostAndPort()), std::move(environment));
        runUntilIdle();
    }

    void TearDown() override {
        // The fixture lets go of the model before the store behind its conversation is stopped.
        model.reset();
        testStore.stop();
        SessionTest::TearDown();
    }

    long requestCount(const std::string& endpoint) {
        std::lock_guard lock(mutex);
        return std::count(requests.begin(), requests.end(), endpoint);
    }
    bool journalHas(const std::string& entry) const {
        return std::find(journal->begin(), journal->end(), entry) != journal->end();
    }

    ProsodyServer prosody{streamServerOptions()};
    HttpsTestServer http;
    std::mutex mutex;
    std::vector<std::string> requests;
    nlohmann::json discovery = {
        {"jabber_user", ConsumerUser}, {"jabber_psw", ConsumerPassword}, {"jabber_service", "localhost"},
        {"jabber_component", "backend@localhost"}};

    // Must stay declared above engine, whose initializer reads it; members are initialized in
    // declaration order.
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>(journal);
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    TestStore testStore;
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<FakeObserver> observer;
    std::shared_ptr<LogCapture> logs;
    std::shared_ptr<QVModel> model;
};

TEST_F(SessionIntegrationTest, OpensRunsTheStartUpChainAndHandsLiveEventsToTheEngine) {
    model->addDelegate(observer);
    // This is the last step of the start-up chain, so once it is in the journal the whole sequence
    // can be compared.
    ASSERT_TRUE(runUntil([&] { return journalHas("engine.retrieveNewMessages:h1"); }, 20.0));
    EXPECT_EQ(model->connectionState(), State::connected);
    EXPECT_EQ(*journal, (std::vector<std::string>{"engine.setClockDiff", "engine.changeNotification:brand-1",
                                                  "engine.sendPendingMessages:h1", "engine.publishChatState:h1:ACTIVE",
                                                  "engine.retrieveNewMessages:h1"}));
    const auto local = static_cast<std::int64_t>(
        std::trunc(platform::foundation::Date::now().timeIntervalSince1970() * 1000.0));
    // The comparison is exact to the millisecond, so time must not be advanced between the model's
    // calculation and this reading. With a local time of 1893455999000 the difference would be
    // 1000.
    EXPECT_EQ(engine->clockDiff(), ServerTime - local);
    EXPECT_EQ(engine->subscriptions["brand-1"], "sub-1");

    // The back end's side sends a live event and a typing notice.
    auto peer = XmppPeer::connect();
    ASSERT_TRUE(runUntil([&] { return peer->authenticated; }));
    std::vector<bool> chatStates;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED,
        [&](const platform::foundation::Notification& notification) {
            chatStates.push_back(std::any_cast<bool>(notification.userInfo.at("state")));
        });
    peer->sendIq("set", "consumer@localhost/consumer-1", "ev-1",
                 R"({"kind":"notification","type":".zem.ms.OnlineEventDistribution","body":{"dialogId":"h1","sequence":3}})");
    // The answer is matched by the id ev-1 and serves as the sign that the event has been handled.
    ASSERT_TRUE(runUntil([&] { return peer->answer("ev-1") != nullptr; }));
    EXPECT_EQ(peer->answer("ev-1")->attribute("type"), "result");
    // An assertion rather than an expectation, since the next line indexes the first element.
    ASSERT_EQ(engine->events.size(), 1u);
    EXPECT_EQ(engine->events[0].body->dialogId, "h1");
    peer->sendMessage("consumer@localhost/consumer-1", true);
    ASSERT_TRUE(runUntil([&] { return !chatStates.empty(); }));
    EXPECT_EQ(chatStates, std::vector<bool>{true});
    // The callback holds a reference to the local chatStates, so it has to be removed before that
    // vector goes out of scope.
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);

    // The last screen leaving closes the stream.
    model->removeDelegate(observer);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == State::closed; }));
}

TEST_F(SessionIntegrationTest, AServerRestartLeadsToTheReconnectAfterTwoSeconds) {
    model->addDelegate(observer);
    ASSERT_TRUE(runUntil([&] { return journalHas("engine.retrieveNewMessages:h1"); }, 20.0));
    // Without this, the entry left by the first connection would satisfy the later wait at once.
    journal->clear();
    const long discoveries = requestCount("discovery");

    prosody.stop();
    // The drop has to be noticed before the server returns, so that the back-off is already under
    // way when time is advanced.
    ASSERT_TRUE(runUntil([&] { return logs->anyContains("DISCONNECTED with error: "); }));
    ASSERT_TRUE(prosody.start());
    useServer(prosody);  // it came back on another port
    // With no jitter the retry is due at 2.0 seconds: at 1.9 the discovery count is unchanged, and
    // the further 0.1 brings exactly one more.
    advance(1.9);
    runUntilIdle();
    EXPECT_EQ(requestCount("discovery"), discoveries);
    advance(0.1);
    ASSERT_TRUE(runUntil([&] { return journalHas("engine.retrieveNewMessages:h1"); }, 20.0));
    EXPECT_EQ(requestCount("discovery"), discoveries + 1);
    EXPECT_EQ(model->connectionState(), State::connected);
    // Every open unsubscribes the consumer: the retry runs the start-up chain again.
    EXPECT_EQ(*journal, (std::vector<std::string>{"engine.setClockDiff", "engine.changeNotification:brand-1",
                                                  "engine.sendPendingMessages:h1", "engine.publishChatState:h1:ACTIVE",
                                                  "engine.retrieveNewMessages:h1"}));
}

TEST_F(SessionIntegrationTest, AServerThatStaysDownIsTriedAgainUntilItIsBack) {
    model->addDelegate(observer);
    ASSERT_TRUE(runUntil([&] { return journalHas("engine.retrieveNewMessages:h1"); }, 20.0));
    journal->clear();

    prosody.stop();
    ASSERT_TRUE(runUntil([&] { return logs->anyContains("DISCONNECTED with error: "); }));
    // The server is still down at the first and the second attempt.
    for (double wait : {2.0, 4.0}) {
        const long discoveries = requestCount("discovery");
        advance(wait);
        // Discovery still succeeds because the HTTP server stays up; it is the stream that fails.
        // Waiting for reconnectScheduled as well ensures the next timer exists before the loop
        // advances time again, otherwise the 4.0 seconds could pass before there was a timer to
        // fire.
        ASSERT_TRUE(runUntil([&] { return requestCount("discovery") == discoveries + 1 && model->reconnectScheduled(); }, 20.0))
            << "wait " << wait;
        EXPECT_EQ(model->connectionState(), State::failed);
    }
    ASSERT_TRUE(prosody.start());
    useServer(prosody);
    // The third wait continues the doubling: 2, 4, then 8 seconds.
    advance(8);
    ASSERT_TRUE(runUntil([&] { return journalHas("engine.retrieveNewMessages:h1"); }, 20.0));
    EXPECT_EQ(model->connectionState(), State::connected);
    EXPECT_EQ(observer->states.back(), State::connected);
}

TEST_F(SessionIntegrationTest, AWrongPasswordEndsTheOpenWith107Promptly) {
    // The handler reads discovery when a request arrives, so the change has to come before the
    // delegate is added and the connection opens.
    discovery["jabber_psw"] = "wrong";
    model->addDelegate(observer);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == State::failed; }, 10.0));
    EXPECT_TRUE(logs->anyContains("error 107.)"));
    EXPECT_EQ(observer->states.back(), State::failed);
    // A refused login stops the open before the start-up chain, so the engine gets no calls at
    // all.
    EXPECT_TRUE(journal->empty());
}

}  // namespace
