// The manager as the handler's delegate, its helpers and the unread-message query.

#include "engine/manager/ManagerFixture.h"

#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/store/Key.h"

namespace orvanta::testing {
namespace {

class ManagerCallbacksTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        if (HasFatalFailure()) return;
        conversation = makeConversation();
        save();
    }

    std::shared_ptr<QVUserEntity> agent(const std::string& uid, const std::optional<std::string>& nickName) {
        auto user = makeUser(uid, QVUserEntity::UserType::Agent);
        user->setNickName(nickName);
        return user;
    }

    static bool stored(const std::string& handlerId) {
        return !DataManager::instance()
                    .queryEntities<QVConversationEntity>(platform::store::key(QVConversationEntity::Keys::handlerId) ==
                                                         handlerId)
                    .empty();
    }

    // The manager's own lines about a candidate (the data source writes a line of its own when
    // it deletes one).
    std::size_t candidateLines() const {
        std::size_t n = 0;
        for (const auto& record : logs->records()) {
            if (record.function == "clearInitialCreatedConversations" &&
                record.text.rfind("Deleting dummy conversation from creation date: ", 0) == 0) {
                ++n;
            }
        }
        return n;
    }

    std::shared_ptr<QVConversationEntity> conversation;
};

TEST_F(ManagerCallbacksTest, ResolveNoticeTextFollowsTheCloseReason) {
    struct Case {
        const char* name;
        std::optional<std::string> closeReason;
        std::optional<std::string> nickName;  // of the assigned agent A1
        std::optional<std::string> expected;  // before the date text
    } cases[] = {
        {"agent with a name", "AGENT", "Dana", "Dana ended the conversation on "},
        {"agent with an empty name", "AGENT", "", "The agent ended the conversation on "},
        {"agent not named", "AGENT", std::nullopt, "The agent ended the conversation on "},
        {"consumer, though an agent is assigned", "CONSUMER", "Dana", "You ended the conversation on "},
        {"system", "SYSTEM", "Dana", std::nullopt},
        {"no reason", std::nullopt, "Dana", std::nullopt},
    };
    double time = kNow - 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agent("A1", c.nickName);
        conversation->setAssignedAgentId(std::string("A1"));
        conversation->setCloseReason(c.closeReason);
        // The end is the last message's time: the notice sorts right after it.
        const Date end(time += 10);
        makeMessage(conversation, "last", Type::remoteUser, end.timeIntervalSince1970());
        logs->clear();
        const auto notice = manager().createResolveLocalMessage(conversation, end);
        if (!c.expected) {
            EXPECT_EQ(notice, nullptr);
            EXPECT_TRUE(logs->has(LogLevel::TRACE, "createResolveLocalMessage called for auto closed conversation"));
            continue;
        }
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->content(), *c.expected + conversation->getResolveDateString(end.addingTimeInterval(0.01)));
        EXPECT_EQ(notice->uid(), std::string(kHandlerID) + "\\-2");
        EXPECT_EQ(notice->messageType(), "seperatorSystemMsg");
        EXPECT_EQ(notice->timestamp(), end.addingTimeInterval(0.01));
        EXPECT_EQ(conversation->lastMessageObj(), notice);
        // While it is the last message a second one is refused.
        EXPECT_EQ(manager().createResolveLocalMessage(conversation, end), nullptr);
    }
}

TEST_F(ManagerCallbacksTest, ResolveCallbackMakesTheNoticeForgetsTheTimeToRespondAndPosts) {
    NotificationRecorder resolved(QVNotificationName::CONVERSATION_RESOLVED);
    struct Case {
        const char* name;
        std::optional<std::string> closeReason;
        std::optional<Date> endTime;
        double lastMessageAt;
        bool notice;
    } cases[] = {
        {"agent, with an end time", "AGENT", Date(kNow - 5), kNow - 100, true},
        {"consumer, without an end time: stamped now", "CONSUMER", std::nullopt, kNow - 3, true},
        {"system: no notice", "SYSTEM", Date(kNow - 5), kNow - 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeMessage(conversation, "last", Type::remoteUser, c.lastMessageAt);
        conversation->setCloseReason(c.closeReason);
        manager().effectiveTTRTimes[kBrandID] = Date(kNow + 60);
        manager().effectiveTTRTimes["B-other"] = Date(kNow + 60);
        forwarded->calls.clear();
        resolved.received.clear();

        manager().conversationDidResolve(conversation, true, c.endTime);

        EXPECT_FALSE(manager().getEffectiveTTRTime(kBrandID).has_value());
        EXPECT_TRUE(manager().getEffectiveTTRTime("B-other").has_value());
        ASSERT_EQ(resolved.received.size(), 1u);
        EXPECT_EQ(std::any_cast<std::shared_ptr<QVConversationEntity>>(resolved.received[0].object), conversation);
        const auto forwards = forwarded->callsOf("conversationDidResolve");
        ASSERT_EQ(forwards.size(), 1u);
        EXPECT_EQ(forwards[0].date, c.endTime) << "forwarded as received";
        const auto sends = forwarded->callsOf("didSend");
        ASSERT_EQ(sends.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            ASSERT_EQ(sends[0].messages.size(), 1u);
            EXPECT_EQ(sends[0].messages[0]->timestamp(), c.endTime.value_or(Date(kNow)).addingTimeInterval(0.01));
        }
    }
    EXPECT_TRUE(logs->hasPrefix(LogLevel::INFO, std::string("conversationDidResolve for conversation: ") + kConversationID +
                                                    " handlerID: " + kHandlerID + ", closeReason: AGENT"));
}

TEST_F(ManagerCallbacksTest, ResolveOfAConversationWithoutBrandForgetsTheEmptyKey) {
    auto orphan = QVConversationEntity::createNewConversation(nullptr);
    orphan->setCloseReason(std::string("SYSTEM"));
    manager().effectiveTTRTimes[""] = Date(kNow);
    manager().conversationDidResolve(orphan, false, std::nullopt);
    EXPECT_FALSE(manager().getEffectiveTTRTime("").has_value());
}

TEST_F(ManagerCallbacksTest, ChatStateNotificationIsTrueOnlyForComposingExactly) {
    NotificationRecorder changed(QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED);
    const std::pair<const char*, bool> cases[] = {
        {"COMPOSING", true}, {"composing", false}, {"ACTIVE", false}, {"PAUSE", false}, {"", false}};
    for (const auto& [state, expected] : cases) {
        changed.received.clear();
        manager().chatStateDidChange(conversation, state);
        ASSERT_EQ(changed.received.size(), 1u) << state;
        EXPECT_FALSE(changed.received[0].object.has_value());
        EXPECT_EQ(std::any_cast<bool>(changed.received[0].userInfo.at("state")), expected) << state;
    }
    EXPECT_EQ(forwarded->count("chatStateDidChange"), 5u);
}

TEST_F(ManagerCallbacksTest, ConversationStartedCarriesTheBackEndIdOrNothing) {
    NotificationRecorder started(QVNotificationName::CONVERSATION_STARTED);
    auto local = makeConversation(std::nullopt, kBrandID, "H-LOCAL");

    manager().newConversationCreated(conversation);
    manager().newConversationCreated(local);
    manager().conversationInitializedOnZEM(conversation);
    manager().conversationInitializedOnZEM(local);

    ASSERT_EQ(started.received.size(), 4u);
    EXPECT_EQ(std::any_cast<std::string>(started.received[0].object), kConversationID);
    EXPECT_FALSE(started.received[1].object.has_value());
    EXPECT_EQ(std::any_cast<std::string>(started.received[2].object), kConversationID);
    EXPECT_FALSE(started.received[3].object.has_value());
    // Only the new-conversation callback is forwarded and logged; it also queries the transcript.
    EXPECT_EQ(forwarded->count("newConversationCreated"), 2u);
    EXPECT_EQ(forwarded->count("conversationInitializedOnZEM"), 0u);
    EXPECT_EQ(logs->count(LogLevel::INFO, "newConversationCreated: "), 2u);
    runUntilIdle();
    EXPECT_EQ(network->requestsOf(RequestType::queryMessages).size(), 1u);
}

TEST_F(ManagerCallbacksTest, EveryCallbackStillWorksWithoutADelegate) {
    manager().delegate.reset();
    NotificationRecorder resolved(QVNotificationName::CONVERSATION_RESOLVED);
    auto message = makeMessage(conversation, "zebra-text", Type::remoteUser);
    conversation->setCloseReason(std::string("CONSUMER"));
    manager().didSend({message}, conversation);
    manager().didReceive({message}, conversation);
    manager().messagesStatusDidChange(conversation, {message});
    manager().urgentRequestDidFinish(conversation);
    manager().urgentRequestDidFail(conversation, platform::foundation::Error("Test", 101));
    manager().retrieveHistoryQueryMessagesDidProgress(std::make_shared<BrandQuery>(kBrandID), 1, 2);
    manager().conversationDidResolve(conversation, false, Date(kNow));
    runUntilIdle();
    EXPECT_EQ(resolved.received.size(), 1u);
    EXPECT_EQ(conversation->lastMessageObj()->uid(), std::string(kHandlerID) + "\\-2");
    EXPECT_TRUE(logs->hasPrefix(LogLevel::INFO, std::string("didReceiveMessages for conversation: ") + kHandlerID));
    EXPECT_TRUE(logs->hasPrefix(LogLevel::INFO, std::string("urgentRequestDidFail for conversation: ") + kHandlerID));
    // Message texts stay out of the INFO lines.
    EXPECT_FALSE(logs->mentions("zebra-text"));
}

TEST_F(ManagerCallbacksTest, HistoryStateIsPassedOnLaterAndClearsPlaceholdersOnlyAfterConversationsCame) {
    auto placeholder = makeConversation(std::nullopt, kBrandID, "H-PLACEHOLDER");
    save();
    const auto query = std::make_shared<BrandQuery>(kBrandID);

    manager().retrieveHistoryQueryMessagesStateDidChange(query, false, 0, std::nullopt);
    EXPECT_EQ(forwarded->count("retrieveHistoryQueryMessagesStateDidChange"), 0u) << "after the caller returned";
    runUntilIdle();
    EXPECT_EQ(forwarded->count("retrieveHistoryQueryMessagesStateDidChange"), 1u);
    EXPECT_TRUE(stored("H-PLACEHOLDER"));

    manager().retrieveHistoryQueryMessagesStateDidChange(query, true, 1, ZEMManager::Messages{});
    runUntilIdle();
    EXPECT_FALSE(stored("H-PLACEHOLDER"));
    EXPECT_TRUE(stored(kHandlerID));
    EXPECT_EQ(candidateLines(), 1u);
    const auto last = forwarded->callsOf("retrieveHistoryQueryMessagesStateDidChange").back();
    EXPECT_TRUE(last.flag);
    EXPECT_EQ(last.count, 1);
}

TEST_F(ManagerCallbacksTest, PlaceholderCandidatesAreCreatedConversationsThatNeverReceivedAnything) {
    auto empty = makeConversation(std::nullopt, kBrandID, "H-EMPTY");
    auto withSequence = makeConversation(std::nullopt, kBrandID, "H-SEQ");
    withSequence->acceptSequence(0);
    auto withTwo = makeConversation(std::nullopt, kBrandID, "H-TWO");
    makeMessage(withTwo, "one", Type::user, kNow - 2);
    makeMessage(withTwo, "two", Type::user, kNow - 1);
    auto withOne = makeConversation(std::nullopt, kBrandID, "H-ONE");
    makeMessage(withOne, "draft", Type::user, kNow - 1);
    save();
    const auto query = std::make_shared<BrandQuery>(kBrandID);

    const auto candidates = manager().getInitialCreatedConversations(query);
    ASSERT_TRUE(candidates.has_value());
    std::set<std::string> ids;
    for (const auto& candidate : *candidates) ids.insert(candidate->handlerId());
    EXPECT_EQ(ids, (std::set<std::string>{"H-EMPTY", "H-ONE"}));

    manager().clearInitialCreatedConversations(query);
    runUntilIdle();
    EXPECT_FALSE(stored("H-EMPTY"));
    // Logged as a candidate, kept by the data source: it holds a message of its own.
    EXPECT_TRUE(stored("H-ONE"));
    EXPECT_TRUE(stored("H-SEQ"));
    EXPECT_TRUE(stored("H-TWO"));
    EXPECT_EQ(candidateLines(), 2u);

    logs->clear();
    manager().clearInitialCreatedConversations(std::make_shared<BrandQuery>("B-NONE"));
    EXPECT_EQ(candidateLines(), 0u);
}

TEST_F(ManagerCallbacksTest, AgentNameIsTheStoredNicknameOnly) {
    EXPECT_EQ(manager().agentNameUIRepresentation(nullptr), std::nullopt);
    EXPECT_EQ(manager().agentNameUIRepresentation(conversation), std::nullopt);
    conversation->setAssignedAgentId(std::string("A-UNKNOWN"));
    EXPECT_EQ(manager().agentNameUIRepresentation(conversation), std::nullopt);
    agent("A1", "Dana");
    conversation->setAssignedAgentId(std::string("A1"));
    EXPECT_EQ(manager().agentNameUIRepresentation(conversation), "Dana");
}

TEST_F(ManagerCallbacksTest, LatestUnreadMessagesLookOnlyAtTheConversationsOwnRemoteMessages) {
    auto other = makeConversation(std::string("C2"), kBrandID, "H-OTHER");
    // A fresh conversation: every agent message is unseen, in time order.
    auto third = makeMessage(conversation, "third", Type::remoteUser, kNow - 48);
    auto first = makeMessage(conversation, "first", Type::remoteUser, kNow - 50);
    makeMessage(conversation, "mine first", Type::user, kNow - 51);
    auto second = makeMessage(conversation, "second", Type::remoteUser, kNow - 49);
    save();
    EXPECT_EQ(manager().getLatestUnreadMessages(conversation), (ZEMManager::Messages{first, second, third}));

    auto read = makeMessage(conversation, "read", Type::remoteUser, kNow - 40);
    read->setStatus(Status::read);
    auto sameTime = makeMessage(conversation, "same time", Type::remoteUser, kNow - 40);
    auto newer1 = makeMessage(conversation, "newer 1", Type::remoteUser, kNow - 30);
    makeMessage(conversation, "mine", Type::user, kNow - 25);
    auto newer2 = makeMessage(conversation, "newer 2", Type::remoteUser, kNow - 20);
    // A read message of another conversation, newer than all of them, changes nothing here.
    auto readElsewhere = makeMessage(other, "elsewhere", Type::remoteUser, kNow - 10);
    readElsewhere->setStatus(Status::read);
    // Nor does a read message of the consumer's own.
    auto mineRead = makeMessage(conversation, "mine read", Type::user, kNow - 22);
    mineRead->setStatus(Status::read);
    save();

    EXPECT_EQ(manager().getLatestUnreadMessages(conversation), (ZEMManager::Messages{newer1, newer2}));
    EXPECT_TRUE(manager().getLatestUnreadMessages(other).empty());
    (void)sameTime;
}

}  // namespace
}  // namespace orvanta::testing
