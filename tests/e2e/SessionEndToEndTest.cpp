// The session model and its transport against the local back end: the connection for a brand,
// the start-up chain, publishing, and live events from the service's agent on the stream.
#include "e2e/EndToEndTest.h"
#include "e2e/SessionDoubles.h"
#include "support/StoreTest.h"

#include "foundation/constants/QVNotificationName.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "protocol/ConversationDetails.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/responses/PublishEvent.h"
#include "session/model/QVModel.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/objects/ORVMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

// The fixture's entities and the requests to the back end must name the same brand, since scripts,
// conversations and subscriptions there carry a brand id.
constexpr const char* SessionBrand = "brand-e2e";

// Reads the system clock directly instead of platform Date, because the clock test compares real
// time with the test's own clock and needs both.
std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// GoogleTest builds a new fixture object for each test, so the random consumer and dialog ids
// below differ from test to test. Tests steer the service through backend.control, drive the model
// through open() and publish(), and read the outcome from the recording doubles.
class SessionEndToEndTest : public EndToEndTest {
protected:
    // The order matters: the store has to run before entities are made in it, and the doubles need
    // the conversation before the model is created around them.
    void SetUp() override {
        EndToEndTest::SetUp();
        // A fatal assertion in the base leaves just the base's own SetUp, so the failure has to be
        // checked here before going on without a back end.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testStore.start(directory.path() / "container"));
        store->user = testStore.makeUser(consumerId);
        conversation = testStore.makeConversation(SessionBrand, dialogId);
        // The dialog id serves as the conversation's uid too, so events of the service that carry
        // this id belong to the stored conversation.
        conversation->setUid(dialogId);
        screen = std::make_shared<RecordingScreen>(conversation);
        store->openConversations = {conversation};
        engine->conversations = {conversation};
        QVModel::Environment environment;
        // The environment shares the doubles with the fixture, which is how a test can read from
        // engine and store what the model did to them.
        environment.engine = engine;
        environment.store = store;
        model = QVModel::create(consumerProperties(), std::move(environment));
        runUntilIdle();
    }

    void TearDown() override {
        if (model) {
            // The last screen leaving closes the stream.
            model->removeDelegate(screen);
            // A stream that fails to close is recorded as a non-fatal failure, so the model is
            // still released and the store and back end are still shut down.
            EXPECT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::closed; }, Patience));
            model.reset();
            runUntilIdle();
        }
        // The store stops after the model is gone and the queue is idle, so work left over from
        // the model still finds a running store.
        testStore.stop();
        EndToEndTest::TearDown();
    }

    // A screen of the brand registers, and the start-up chain runs to its end.
    void open() {
        model->addDelegate(screen);
        // This call to the engine is the last in the chain that the first test lists, so seeing it
        // means the earlier steps were made. On a timeout the printed state tells how far the
        // connection came.
        ASSERT_TRUE(runUntil([&] { return engine->called("retrieveNewMessages:" + dialogId); }, Patience))
            << "state " << static_cast<int>(model->connectionState());
    }

    // Publishes a consumer's text through the library's transport; the answer's sequence.
    std::optional<std::int64_t> publish(const std::string& text) {
        // The answer comes in a callback while runUntil drives the loop, which makes the send look
        // synchronous. An empty return stands for no answer in time, a refused message, or an
        // answer without body or sequence.
        std::optional<DictRequestResults> results;
        model->networkConnection()->send(ORVMessage(SessionBrand, dialogId, consumerId, text), std::nullopt,
                                         [&](DictRequestResults answer) { results = std::move(answer); });
        if (!runUntil([&] { return results.has_value(); }, Patience)) return std::nullopt;
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded here and the early return follows separately.
        EXPECT_TRUE(results->isSuccess()) << (results->errorValue() ? results->errorValue()->localizedDescription() : "");
        if (!results->isSuccess()) return std::nullopt;
        const PublishEvent answer(results->value());
        return answer.body ? answer.body->sequence : std::nullopt;
    }

    // Gives the first match in the engine's order, or null when there is none. Later texts of the
    // same originator are not found this way, so the agent test reads its second text from the
    // back of the list.
    const GeneralResponse::ContentEventBody* textEventFrom(const std::string& originator) const {
        for (const auto* event : engine->textEvents()) {
            if (event->originatorId == originator) return event;
        }
        return nullptr;
    }

    const std::string consumerId = "consumer-" + platform::foundation::UUID().uuidString();
    const std::string dialogId = platform::foundation::UUID().uuidString();
    TestStore testStore;
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<RecordingScreen> screen;
    std::shared_ptr<QVModel> model;
};

TEST_F(SessionEndToEndTest, OpensASessionForABrandAndReachesConnected) {
    open();
    EXPECT_EQ(model->connectionState(), ConnectionState::connected);
    // Lets notices still queued for the screen arrive before its list of states is read.
    runUntilIdle();
    ASSERT_FALSE(screen->states.empty());
    EXPECT_EQ(screen->states.back(), ConnectionState::connected);
    // The last state alone would hide a failure followed by a successful retry, so the whole list
    // is searched.
    EXPECT_EQ(std::count(screen->states.begin(), screen->states.end(), ConnectionState::failed), 0);

    // Discovery handed out the stream's account, the stream is up, and the start-up chain asked
    // the clock and the subscription, each accepted.
    std::vector<std::string> chain;
    for (const auto& request : libraryRequests()) {
        // rfind with position 0 tests whether the text starts with the prefix. Other requests of
        // the library are left out, so they cannot disturb the exact comparison below.
        if (request.rfind("discovery ", 0) == 0 || request.rfind("clock ", 0) == 0 ||
            request.rfind("subscription ", 0) == 0) {
            chain.push_back(request);
        }
    }
    // Comparing whole lists checks the order and also that no step was repeated: a retried clock
    // request would add a fourth entry.
    EXPECT_EQ(chain, (std::vector<std::string>{"discovery 200", "clock 200", "subscription 200"}));
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"setClockDiff", std::string("changeNotification:") + SessionBrand,
                                                       "sendPendingMessages:" + dialogId,
                                                       "publishChatState:" + dialogId + ":ACTIVE",
                                                       "retrieveNewMessages:" + dialogId}));
    const auto subscriptions = backend.control("GET", "/control/subscriptions");
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0]["consumerId"], consumerId);
    EXPECT_EQ(subscriptions[0]["brandId"], SessionBrand);
}

TEST_F(SessionEndToEndTest, TheSubscriptionAnswerAndTheServerClockReachTheEngine) {
    // The service already has an open conversation with an agent for this consumer, and its
    // clock runs an hour ahead.
    backend.control("POST", "/control/conversations/open",
                    json{{"consumerId", consumerId}, {"brandId", SessionBrand}, {"dialogId", dialogId}}.dump());
    backend.control("POST", "/control/agent/assign", json{{"dialogId", dialogId}, {"agentId", "agent-7"}}.dump());
    // One hour in milliseconds, 3,600,000, far more than the time a test run could add by itself.
    constexpr std::int64_t Offset = 3600 * 1000;
    // The offset must be set before open(), because the start-up chain asks the clock once and
    // later changes would not be seen.
    backend.control("POST", "/control/clock", json{{"offsetMillis", Offset}}.dump());

    const std::int64_t localNow = std::llround(platform::foundation::Date::now().timeIntervalSince1970() * 1000.0);
    // The two readings around open() enclose the moment at which the service read its clock, which
    // the test cannot know exactly.
    const std::int64_t before = millisecondsNow();
    open();
    const std::int64_t after = millisecondsNow();

    const auto subscriptions = backend.control("GET", "/control/subscriptions");
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(engine->subscriptions[SessionBrand], subscriptions[0]["subscriptionId"].get<std::string>());
    ASSERT_EQ(engine->changeNotifications.size(), 1u);
    const auto& body = engine->changeNotifications[0].body;
    // Each optional level is asserted before it is dereferenced, so a missing part ends the test
    // with a failure instead of undefined behaviour.
    ASSERT_TRUE(body && body->changes);
    ASSERT_EQ(body->changes->size(), 1u);
    const auto& result = body->changes->front()->result;
    ASSERT_TRUE(result && result->conversationDetails);
    EXPECT_EQ(result->conversationID, dialogId);
    EXPECT_EQ(result->conversationDetails->brandId, SessionBrand);
    EXPECT_EQ(result->conversationDetails->state, "OPEN");
    ASSERT_TRUE(result->conversationDetails->participants && result->conversationDetails->participants->assignedAgents);
    EXPECT_EQ(*result->conversationDetails->participants->assignedAgents, std::vector<std::string>{"agent-7"});

    // Server time minus local time, the local time being the test's clock.
    ASSERT_TRUE(engine->clockDiff_);
    // One millisecond on either side absorbs rounding. If before equals localNow and open() takes
    // 200 ms, the difference must lie between 3,599,999 and 3,600,201.
    EXPECT_GE(*engine->clockDiff_, before + Offset - localNow - 1);
    EXPECT_LE(*engine->clockDiff_, after + Offset - localNow + 1);
}

TEST_F(SessionEndToEndTest, AMessagePostedByTheLibraryGetsASequenceAndComesBackOnTheStream) {
    open();
    // The first text opens the conversation of this dialog id; each gets the next sequence, from 0.
    EXPECT_EQ(publish("Hello"), 0);
    EXPECT_EQ(publish("Is anyone there?"), 1);

    // The publish answer and the event on the stream travel separately, so having both sequences
    // does not mean that both texts have arrived.
    ASSERT_TRUE(runUntil([&] { return engine->textEvents().size() >= 2; }, Patience));
    const auto texts = engine->textEvents();
    EXPECT_EQ(texts[0]->sequence, 0);
    EXPECT_EQ(*texts[0]->event->textContent(), "Hello");
    EXPECT_EQ(texts[1]->sequence, 1);
    EXPECT_EQ(*texts[1]->event->textContent(), "Is anyone there?");
    for (const auto* text : texts) {
        EXPECT_EQ(text->dialogId, dialogId);
        EXPECT_EQ(text->originatorId, consumerId);
    }
    const auto conversations = backend.control("GET", "/control/conversations?consumerId=" + consumerId +
                                                          "&brandId=" + SessionBrand);
    // A single conversation shows that the second text joined the one opened by the first.
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0]["dialogId"], dialogId);
    EXPECT_EQ(conversations[0]["events"].size(), 2u);
}

TEST_F(SessionEndToEndTest, TheAgentsAnswerArrivesThroughTheStreamAtTheEngineAndTheScreen) {
    std::vector<bool> typing;
    // Registered before the session opens, so that no change of the typing state is missed.
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED,
        [&](const platform::foundation::Notification& notification) {
            typing.push_back(std::any_cast<bool>(notification.userInfo.at("state")));
        });
    backend.control("POST", "/control/agent/script",
                    json{{"brandId", SessionBrand}, {"agentId", "agent-7"}, {"replies", {"Hi, how can I help?"}}}.dump());
    open();
    ASSERT_EQ(publish("I need help"), 0);

    // The scripted agent takes the conversation, reads, types and answers.
    EXPECT_GE(backend.control("POST", "/control/agent/flush")["ran"].get<int>(), 1);
    ASSERT_TRUE(runUntil([&] { return textEventFrom("agent-7") != nullptr; }, Patience));
    const auto* answer = textEventFrom("agent-7");
    EXPECT_EQ(*answer->event->textContent(), "Hi, how can I help?");
    EXPECT_EQ(answer->dialogId, dialogId);
    // Also guards the search below: without it, an empty sequence could match a screen message
    // that has none.
    ASSERT_TRUE(answer->sequence);

    // The model handed the engine's message for it to the conversation's screen.
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(screen->added.begin(), screen->added.end(), [&](const auto& message) {
            return message->sequence() == answer->sequence;
        });
    }));
    // Typing came as chat-state messages on the same stream: composing, then active.
    ASSERT_TRUE(runUntil([&] { return typing.size() >= 2; }, Patience));
    EXPECT_EQ(typing[0], true);
    EXPECT_EQ(typing.back(), false);
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);

    // A text the service sends on its own also arrives.
    const auto sent = backend.control("POST", "/control/agent/message",
                                      json{{"dialogId", dialogId}, {"text", "Still there?"}, {"agentId", "agent-7"}}.dump());
    ASSERT_TRUE(runUntil([&] {
        // The list is fetched again on each pass, and the empty check must come first because
        // back() needs an element.
        const auto texts = engine->textEvents();
        return !texts.empty() && *texts.back()->event->textContent() == "Still there?";
    }, Patience));
    EXPECT_EQ(engine->textEvents().back()->sequence, sent["sequence"].get<std::int64_t>());
}

}  // namespace
