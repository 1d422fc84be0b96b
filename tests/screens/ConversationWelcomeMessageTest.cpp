/*
 * Checks the greeting that the screen puts into a conversation without messages, and when its time
 * is renewed. A test saves a conversation, shows the screen, reports a connection and drains the
 * queue before it reads the messages back. Later calls to setupConversation move the greeting's
 * time to the present only while the conversation is in the created state, has a last message date
 * and holds no other message.
 */
#include "ConversationScreenFixture.h"

#include "foundation/localization/LanguagesManager.h"
#include "session/model/ConnectionState.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class WelcomeMessageTest : public ConversationScreenTest {};

TEST_F(WelcomeMessageTest, AnEmptyConversationGetsOneReadLocalGreetingHoweverOftenTheScreenConnects) {
    auto conversation = makeConversation(std::nullopt);  // created here, never used
    save();
    show();
    // The first pass adds the greeting; the next two must find it and add nothing, so the count
    // below stays at one.
    for (int i = 0; i < 3; ++i) {
        screen->connectionStateChanged(ConnectionState::connected);
        runUntilIdle();
    }
    const auto messages = conversation->conversationMessages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& greeting = messages.front();
    const std::string uid = greeting->uid().value_or("");
    // The literal is one backslash followed by -1, the same number the greeting has as its
    // sequence.
    EXPECT_EQ(uid, conversation->handlerId() + "\\-1");
    EXPECT_EQ(greeting->sequence(), -1);
    EXPECT_EQ(greeting->getLocalMessageType(), QVMessageEntity::LocalMessageType::welcomeMessage);
    EXPECT_EQ(greeting->messageType(), std::string("remoteSystemMsg"));
    EXPECT_EQ(greeting->statusRaw(), std::string("read"));
    EXPECT_EQ(greeting->content(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::hiMessage));
    // Local only: nothing left for the back end, not even a read report.
    EXPECT_TRUE(network->sent.empty());
}

TEST_F(WelcomeMessageTest, AConversationWithHistoryGetsNoGreeting) {
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 60, Status::read);
    save();
    show();
    screen->connectionStateChanged(ConnectionState::connected);
    runUntilIdle();
    EXPECT_EQ(conversation->conversationMessagesCount(), 1u);
}

TEST_F(WelcomeMessageTest, TheGreetingLooksFreshOnlyWhileItIsAllACreatedConversationHolds) {
    auto conversation = makeConversation(std::nullopt);
    save();
    show();
    screen->connectionStateChanged(ConnectionState::connected);
    runUntilIdle();
    ASSERT_EQ(conversation->conversationMessagesCount(), 1u);
    auto greeting = conversation->conversationMessages().front();
    ASSERT_TRUE(conversation->lastMessageDate());

    advance(90);
    screen->setupConversation();
    EXPECT_EQ(greeting->timestamp(), Date::now());

    // In another state, or without a last message date, the time stays.
    const Date kept = Date::now();
    // The clock moves on after kept was taken, otherwise a renewed time would equal the kept one
    // and the checks could not tell them apart.
    advance(30);
    conversation->setStateRaw(std::string("OPEN"));
    screen->setupConversation();
    EXPECT_EQ(greeting->timestamp(), kept);
    conversation->setStateRaw(std::string("CREATED"));
    const auto lastDate = conversation->lastMessageDate();
    conversation->setLastMessageDate(std::nullopt);
    screen->setupConversation();
    EXPECT_EQ(greeting->timestamp(), kept);
    // Puts the date back so that the last check depends on the second message and not on the
    // missing date.
    conversation->setLastMessageDate(lastDate);

    // A second message: the greeting keeps its last time.
    userMessage(conversation, 5, kNow + 100);
    advance(30);
    screen->setupConversation();
    EXPECT_EQ(greeting->timestamp(), kept);
}

}  // namespace
}  // namespace orvanta::testing
