// The whole library below the screens against the local back end: the session model with the real
// conversation engine and the stored model. What the consumer types is stored and published, what
// the agent does arrives through the stream and is stored.
#include "e2e/EndToEndTest.h"

#include "engine/ZEMSessionEngine.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "session/model/QVModel.h"
#include "session/model/QVModelDelegate.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

constexpr const char* Brand = "brand-engine";
constexpr double Patience = 30.0;  // seconds of real time for a round trip through both servers

// A conversation screen of the brand; it shows the conversation the test names.
class BrandScreen final : public QVModelDelegate {
public:
    explicit BrandScreen(std::shared_ptr<QVConversationEntity> conversation) : shown(std::move(conversation)) {}
    std::string identifier() const override { return Brand; }
    std::shared_ptr<QVConversationEntity> conversation() const override { return shown; }
    void connectionStateChanged(ConnectionState) override {}

    std::shared_ptr<QVConversationEntity> shown;
};

class EngineEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store.start(directory.path() / "container"));
        ZEMConversationHandler::instance().resetForTesting();
        ZEMManager::instance().resetForTesting();
        QVModel::Environment environment;
        environment.engine = std::make_shared<ZEMSessionEngine>();
        model = QVModel::create(consumerProperties(), std::move(environment));
        // As the Messaging object wires the engine.
        ZEMConversationHandler::instance().socket = model->networkConnection();
        ZEMConversationHandler::instance().qvModel = model;
        runUntilIdle();
        ASSERT_TRUE(model->localUser());
        consumerId = model->localUser()->uid();
    }

    void TearDown() override {
        if (model) {
            if (screen) model->removeDelegate(screen);
            runUntil([&] { return model->connectionState() == ConnectionState::closed; }, Patience);
            ZEMConversationHandler::instance().resetForTesting();
            model.reset();
            runUntilIdle();
        }
        store.stop();
        EndToEndTest::TearDown();
    }

    // The service opens a conversation for the consumer; a screen of the brand registers with a
    // conversation made locally, and the subscription brings the service's conversation in.
    void openConversation() {
        dialogId = backend.control("POST", "/control/conversations/open",
                                   json{{"consumerId", consumerId}, {"brandId", Brand}}.dump())["dialogId"]
                       .get<std::string>();
        BrandQuery query(Brand);
        screen = std::make_shared<BrandScreen>(query.createNewConversation());
        model->addDelegate(screen);
        ASSERT_TRUE(runUntil([&] { return storedConversation() != nullptr; }, Patience))
            << "state " << static_cast<int>(model->connectionState());
        // The service's conversation took the place of the one made locally.
        screen->shown = storedConversation();
    }

    std::shared_ptr<QVConversationEntity> storedConversation() const {
        for (const auto& conversation : DataManager::instance().queryEntities<QVConversationEntity>()) {
            if (conversation->uid() == dialogId) return conversation;
        }
        return nullptr;
    }

    std::shared_ptr<QVMessageEntity> storedMessage(const std::string& uid) const {
        const auto conversation = storedConversation();
        if (!conversation) return nullptr;
        for (const auto& message : conversation->conversationMessages()) {
            if (message->uid() == uid) return message;
        }
        return nullptr;
    }

    std::shared_ptr<QVMessageEntity> storedRemoteText(const std::string& text) const {
        const auto conversation = storedConversation();
        if (!conversation) return nullptr;
        for (const auto& message : conversation->conversationMessages()) {
            if (!message->isUserMessage() && message->content() == text) return message;
        }
        return nullptr;
    }

    TestStore store;
    std::shared_ptr<QVModel> model;
    std::shared_ptr<BrandScreen> screen;
    std::string consumerId;
    std::string dialogId;
};

TEST_F(EngineEndToEndTest, ATypedMessageIsStoredPublishedAcknowledgedAndTheAgentsReplyIsStored) {
    backend.control("POST", "/control/agent/script",
                    json{{"brandId", Brand}, {"agentId", "agent-7"}, {"replies", {"Hi, how can I help?"}}}.dump());
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);

    // The consumer's text enters through the engine's send entry.
    ZEMManager::instance().sendMessage(conversation, "I need help", nullptr, nullptr);
    // Stored at once, pending; the back end's answer gives it its sequence and uid.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->sequence() &&
                message->status() == QVMessageEntity::MessageStatus::distributed) {
                return true;
            }
        }
        return false;
    }, Patience));
    std::shared_ptr<QVMessageEntity> sent;
    for (const auto& message : conversation->conversationMessages()) {
        if (message->isUserMessage()) sent = message;
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->content(), "I need help");
    EXPECT_EQ(sent->uid(), QVMessageEntity::buildUID(conversation->handlerId(), *sent->sequence()));
    const auto events = backend.control("GET", "/control/conversations?consumerId=" + consumerId + "&brandId=" + Brand);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["dialogId"], dialogId);

    // The scripted agent answers through the stream; the answer is stored as the agent's.
    EXPECT_GE(backend.control("POST", "/control/agent/flush")["ran"].get<int>(), 1);
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Hi, how can I help?") != nullptr; }, Patience));
    const auto reply = storedRemoteText("Hi, how can I help?");
    ASSERT_TRUE(reply->sequence());
    EXPECT_GT(*reply->sequence(), *sent->sequence());
    EXPECT_EQ(reply->uid(), QVMessageEntity::buildUID(conversation->handlerId(), *reply->sequence()));
}

TEST_F(EngineEndToEndTest, TheAgentClosingTheConversationResolvesItWithTheResolveNotice) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    backend.control("POST", "/control/agent/assign", json{{"dialogId", dialogId}, {"agentId", "agent-7"}}.dump());
    backend.control("POST", "/control/agent/message",
                    json{{"dialogId", dialogId}, {"text", "Anything else?"}, {"agentId", "agent-7"}}.dump());
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Anything else?") != nullptr; }, Patience));

    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    // Conversation changes come with a subscription's answer; the stream carries only events.
    // Coming back to the foreground subscribes again.
    model->reopenConnection();
    ASSERT_TRUE(runUntil([&] { return conversation->resolved(); }, Patience));
    EXPECT_EQ(conversation->state(), QVConversationEntity::ConversationState::Close);
    EXPECT_TRUE(runUntil([&] {
        return storedMessage(QVMessageEntity::buildUID(conversation->handlerId(), -2)) != nullptr;
    }, Patience));
}

// Prosody stops in the middle of a conversation and comes back 30 s later (on the library's
// clock). The session reconnects by itself; what the consumer typed meanwhile reaches the service
// once each, and every agent message sent during the outage is stored.
TEST_F(EngineEndToEndTest, AnXmppOutageOfThirtySecondsLosesAndDuplicatesNothing) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    backend.control("POST", "/control/agent/assign", json{{"dialogId", dialogId}, {"agentId", "agent-7"}}.dump());

    backend.stopXmpp();
    // The drop is retried after the back-off, and with the server away the retry fails.
    ASSERT_TRUE(runUntil([&] {
        advance(0.25);
        return model->connectionState() == ConnectionState::failed;
    }, Patience)) << "state " << name(model->connectionState());
    const std::vector<std::string> typed{"typed during the outage 1", "typed during the outage 2"};
    for (const auto& text : typed) ZEMManager::instance().sendMessage(conversation, text, nullptr, nullptr);
    const std::vector<std::string> agentTexts{"agent during the outage 1", "agent during the outage 2",
                                              "agent during the outage 3"};
    for (const auto& text : agentTexts) {
        backend.control("POST", "/control/agent/message",
                        json{{"dialogId", dialogId}, {"text", text}, {"agentId", "agent-7"}}.dump());
    }
    // Thirty seconds of the library's time with the server away: every retry it makes fails.
    for (int second = 0; second < 30; ++second) {
        advance(1.0);
        runUntilIdle();
    }
    EXPECT_NE(model->connectionState(), ConnectionState::connected);

    ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
    // Nothing but the library's own back-off brings the session back.
    const bool reconnected = runUntil([&] {
        advance(1.0);
        return model->connectionState() == ConnectionState::connected;
    }, 3 * Patience);
    ASSERT_TRUE(reconnected) << "state " << name(model->connectionState());

    for (const auto& text : agentTexts) {
        EXPECT_TRUE(runUntil([&] { return storedRemoteText(text) != nullptr; }, Patience)) << text;
    }
    ASSERT_TRUE(runUntil([&] {
        const auto texts = backend.consumerTexts(Brand, consumerId);
        return std::all_of(typed.begin(), typed.end(), [&](const std::string& text) {
            return std::count(texts.begin(), texts.end(), text) >= 1;
        });
    }, Patience));
    // A resend after the outage carries the event id of the first attempt: still once each.
    runUntilIdle();
    const auto texts = backend.consumerTexts(Brand, consumerId);
    for (const auto& text : typed) EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
    for (const auto& message : conversation->conversationMessages()) {
        if (message->isUserMessage()) {
            EXPECT_EQ(message->status(), QVMessageEntity::MessageStatus::distributed);
        }
    }
}

}  // namespace
