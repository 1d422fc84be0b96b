/*
 * Checks how the conversation screen turns news of fetched agent details into a stored agent id
 * and an announcement of its own. A test posts AGENT_DETAILS_FETCHED with a user, with another
 * object or with nothing; the screen holds it against the conversation's assigned agent, updates
 * AGENT_ID in the user defaults and posts ACTIVE_AGENT_DETAILS_CHANGED, which a recorder collects.
 * The recorder has to exist before the news is posted. The stored id can outlive a test, so the
 * fixture removes it at both ends.
 */
#include "ConversationScreenFixture.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::foundation::NotificationCenter;

class AgentDetailsTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::AGENT_ID);
    }
    void TearDown() override {
        QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::AGENT_ID);
        ConversationScreenTest::TearDown();
    }

    std::optional<std::string> storedAgent() { return QVUserDefaults::standard()->string(QVUserDefaultsKey::AGENT_ID); }

    // Without an argument the news carries no agent. The tests look at the results straight after
    // the post, without running the loop, so the screen has to deal with the news inside the post
    // itself.
    static void fetched(std::any object = {}) {
        NotificationCenter::defaultCenter().post(QVNotificationName::AGENT_DETAILS_FETCHED, std::move(object));
    }

    // The uid announced by the last ACTIVE_AGENT_DETAILS_CHANGED; "none" for a post without agent.
    static std::string announced(const NotificationRecorder& changes, std::size_t i) {
        // The pointer form of any_cast gives null instead of throwing when the object has another
        // type, so an empty object, a foreign one and a null user all read as "none". at() throws
        // if fewer than i + 1 posts were received.
        const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&changes.received.at(i).object);
        return user && *user ? (*user)->uid() : std::string("none");
    }
};

TEST_F(AgentDetailsTest, TheAssignedAgentIsStoredAndAnnouncedOthersAreNot) {
    auto conversation = makeConversation();
    conversation->setAssignedAgentId(std::string(kAgentID));
    save();
    show();
    NotificationRecorder changes(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED);

    fetched(agent());
    EXPECT_EQ(storedAgent(), kAgentID);
    ASSERT_EQ(changes.received.size(), 1u);
    EXPECT_EQ(announced(changes, 0), kAgentID);
    // The same news again is stored and announced again.
    fetched(agent());
    ASSERT_EQ(changes.received.size(), 2u);

    // Another agent's details change nothing.
    fetched(makeUser("agent-2", QVUserEntity::UserType::Agent));
    // The assigned agent is agent-1, so details of agent-2 leave the stored id alone and the count
    // at 2; they lead to a log line and no more.
    EXPECT_EQ(storedAgent(), kAgentID);
    EXPECT_EQ(changes.received.size(), 2u);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Agent details receieved with id agent-2, but it's not the assigned agent. "
                                          "Conversation's assigned agent id: Optional(\"agent-1\")"));
}

TEST_F(AgentDetailsTest, NewsWithoutTheAgentLooksTheAssignedAgentUp) {
    auto conversation = makeConversation();
    conversation->setAssignedAgentId(std::string(kAgentID));
    save();
    show();
    NotificationRecorder changes(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED);

    // The store knows the agent: it is shown although the news did not carry it; an object that
    // is not a user counts as none.
    agent();
    // The stored id is removed on each pass, so finding it again shows that this pass wrote it.
    for (std::any object : {std::any{}, std::any(std::string("agent-1"))}) {
        QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::AGENT_ID);
        fetched(object);
        EXPECT_EQ(storedAgent(), kAgentID);
    }
    ASSERT_EQ(changes.received.size(), 2u);
    EXPECT_EQ(announced(changes, 1), kAgentID);

    // An agent the store does not know is forgotten and announced as none.
    conversation->setAssignedAgentId(std::string("unknown-agent"));
    fetched();
    // The loop's last pass left agent-1 stored, so an empty value here means that the id was
    // removed, not just that none was written.
    EXPECT_FALSE(storedAgent());
    ASSERT_EQ(changes.received.size(), 3u);
    EXPECT_EQ(announced(changes, 2), "none");
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Conversation assigned agent is not nil"));
}

TEST_F(AgentDetailsTest, ConversationWithoutAgentOrScreenWithoutConversationChangesNothing) {
    NotificationRecorder changes(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED);
    // A marker that nothing below may overwrite or remove; it is checked after both the screen
    // without a conversation and the conversation without an agent.
    QVUserDefaults::standard()->set(std::string("kept"), QVUserDefaultsKey::AGENT_ID);

    screen = makeScreen();  // its query has no conversation yet
    // Called directly, as this screen has not been shown.
    screen->activeAgentDetails({QVNotificationName::AGENT_DETAILS_FETCHED, {}, {}});
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Received Agent details change without conversation: nil"));

    makeConversation();
    save();
    show();
    fetched(agent());
    logs->clear();
    fetched();
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Agent details called with agent nil"));
    EXPECT_TRUE(changes.received.empty());
    EXPECT_EQ(storedAgent(), "kept");

    // Dismissed, the screen no longer listens.
    screen->conversation()->setAssignedAgentId(std::string(kAgentID));
    // The assigned agent now matches the one in the news below, so a screen that still listened
    // would announce it and the recorder would not stay empty.
    dismiss();
    fetched(agent());
    EXPECT_TRUE(changes.received.empty());
}

}  // namespace
}  // namespace orvanta::testing
