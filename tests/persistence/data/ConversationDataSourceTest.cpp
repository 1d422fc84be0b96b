/*
 * Checks the data source that sits over stored conversations: removing an unused new conversation,
 * finding a brand's assigned agent, reading the messages of the latest conversation and creating
 * one. The tests set raw states and creation times by hand, because those decide which
 * conversation is chosen. One shared setting steers the agent lookup and is reset after each test.
 */
#include "persistence/data/ConversationDataSource.h"
#include "persistence/data/ConversationDiskCleaner.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/ManagedObjectAdditions.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class ConversationDataSourceTest : public ConversationStoreTest {
protected:
    void TearDown() override {
        // Undoes writes made through retrieveFromClosed, which refers to the shared settings and
        // would carry over to later tests.
        CoreSettings::shared().reset();
        ConversationStoreTest::TearDown();
    }

    // Creation time is what the tests rank conversations by, so it has no default here. The brand
    // is always "B1", and saving is left to the caller.
    std::shared_ptr<QVConversationEntity> conversationOf(const std::string& stateRaw, double created) {
        auto conversation =
            QVConversationEntity::createNewConversation(BrandManager::instance().getOrCreateBrandByAccountID("B1"));
        conversation->setStateRaw(stateRaw);
        conversation->setCreationDate(Date(created));
        return conversation;
    }

public:
    // Public so that the case table's fillers can call them.
    std::shared_ptr<QVMessageEntity> addPlain(const std::shared_ptr<QVConversationEntity>& conversation, double at) {
        return addMessage(conversation, at);
    }
    std::shared_ptr<QVMessageEntity> addLocal(const std::shared_ptr<QVConversationEntity>& conversation,
                                              QVMessageEntity::LocalMessageType type, double at) {
        auto message = addMessage(conversation, at);
        // Replaces the uid from addMessage with one built from the conversation's handler and the
        // message type. That uid is all that sets a local message apart from a plain one here.
        message->setUid(QVMessageEntity::buildUID(conversation->handlerId(), rawValue(type)));
        return message;
    }

protected:
    bool& retrieveFromClosed = CoreSettings::shared().retrieveAssignedAgentFromLastClosedConversation;
    ConversationDataSource& source = ConversationDataSource::instance();
};

TEST_F(ConversationDataSourceTest, OnlyACreatedConversationHoldingAtMostTheWelcomeGoes) {
    using Local = QVMessageEntity::LocalMessageType;
    const struct {
        const char* name;
        const char* stateRaw;
        // Gets the fixture as an argument because the fillers capture nothing. They are written
        // inside a class derived from the fixture but hold a plain reference to the fixture,
        // through which C++ denies access to protected members.
        std::function<void(ConversationDataSourceTest&, const std::shared_ptr<QVConversationEntity>&)> fill;
        bool removed;
    } cases[] = {
        {"empty", "CREATED", [](auto&, const auto&) {}, true},
        {"welcome only", "CREATED", [](auto& t, const auto& c) { t.addLocal(c, Local::welcomeMessage, 1); }, true},
        {"one ordinary", "CREATED", [](auto& t, const auto& c) { t.addPlain(c, 1)->setUid(std::string("x\\5")); },
         false},
        {"resolve notice", "CREATED", [](auto& t, const auto& c) { t.addLocal(c, Local::resolveMessage, 1); }, false},
        {"welcome and another", "CREATED",
         [](auto& t, const auto& c) {
             // Both are welcome messages, so only their number can keep the conversation: one is
             // allowed, two are not.
             t.addLocal(c, Local::welcomeMessage, 1);
             t.addLocal(c, Local::welcomeMessage, 2);
         },
         false},
        {"open", "OPEN", [](auto&, const auto&) {}, false},
        {"pending", "PENDING", [](auto&, const auto&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conversation = conversationOf(c.stateRaw, 1);
        c.fill(*this, conversation);
        save();
        // Clears the lines of earlier cases, since each check below expects exactly one.
        logs->clear();
        EXPECT_EQ(source.clearInitialCreatedConversation(conversation), c.removed);
        // The test's own pointer keeps the object alive after its removal, so its validity can
        // still be asked.
        EXPECT_EQ(ManagedObjectAdditions::isValid(*conversation), !c.removed);
        if (std::string(c.stateRaw) != "CREATED") {
            EXPECT_EQ(logs->lines(LogLevel::TRACE, std::string("Prevent removing dummy conversation. Conversation state = ") +
                                                       c.stateRaw)
                          .size(),
                      1u);
        }
        if (c.removed) {
            // The date in the text is the creation time of 1 second given above, written in UTC.
            EXPECT_EQ(logs->lines(LogLevel::DEBUG, "Deleting dummy conversation from creation date: 1970-01-01 00:00:01 +0000 "
                                                   "which is not related to any message")
                          .size(),
                      1u);
        }
    }
}

TEST_F(ConversationDataSourceTest, AssignedAgentComesFromTheOpenOrTheLatestClosedConversation) {
    auto agent = makeUser("agent-7");
    auto older = conversationOf("CLOSE", 10);
    // No user is stored under this id, so choosing the older conversation would give null instead
    // of the agent.
    older->setAssignedAgentId(std::string("agent-old"));
    auto closed = conversationOf("CLOSE", 20);
    closed->setAssignedAgentId(std::string("agent-7"));
    save();
    BrandQuery query("B1");
    EXPECT_EQ(source.getAssignedAgent(query), agent);
    // With the setting off a closed conversation no longer supplies the agent, and no conversation
    // is open.
    retrieveFromClosed = false;
    EXPECT_EQ(source.getAssignedAgent(query), nullptr);

    // An open conversation's agent wins; a created one counts as none open.
    auto created = conversationOf("CREATED", 30);
    created->setAssignedAgentId(std::string("agent-7"));
    EXPECT_EQ(source.getAssignedAgent(query), nullptr);
    // Created at 5, before all the others, yet its agent is found: being open counts for more than
    // being recent. The setting is still off, so the agent cannot have come from a closed one.
    auto open = conversationOf("OPEN", 5);
    open->setAssignedAgentId(std::string("agent-7"));
    EXPECT_EQ(source.getAssignedAgent(query), agent);
    // An agent that was never stored gives nothing.
    open->setAssignedAgentId(std::string("nobody"));
    EXPECT_EQ(source.getAssignedAgent(query), nullptr);
}

TEST_F(ConversationDataSourceTest, MessagesComeFromTheLatestCreatedConversation) {
    BrandQuery query("B1");
    // A brand without conversations gives no list at all, which differs from an empty list.
    EXPECT_EQ(source.messagesFromQuery(query), std::nullopt);
    auto older = conversationOf("OPEN", 10);
    addMessage(older, 1);
    auto latest = conversationOf("CLOSE", 20);
    // Added with the later time first, so the expected order shows sorting by time. The
    // conversation created at 20 is chosen over the one at 10 although it is closed.
    auto second = addMessage(latest, 9);
    auto first = addMessage(latest, 3);
    save();
    EXPECT_EQ(source.messagesFromQuery(query), (ConversationDataSource::Messages{first, second}));
}

TEST_F(ConversationDataSourceTest, CreateConversationLogsBeforeAndAfter) {
    BrandQuery query("B5");
    auto conversation = source.createConversation(query);
    ASSERT_NE(conversation, nullptr);
    const auto records = logs->records();
    // Other code may log while a conversation is being made, so only trace lines from this
    // function are kept.
    std::vector<std::string> traces;
    for (const auto& r : records)
        if (r.level == LogLevel::TRACE && r.function == "createConversation") traces.push_back(r.text);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], "createConversation for query: B5");
    EXPECT_EQ(traces[1], "New conversation created: " + conversation->description());
    // The new conversation is found by the query without the test calling save().
    EXPECT_EQ(*source.getConversations(query), ConversationDataSource::Conversations{conversation});
}

}  // namespace
}  // namespace orvanta::testing
