/*
 * Feeds accept-status and chat-state events to the handler and checks what becomes of the stored
 * messages, forms and conversation, and what the delegate hears of it. A status event names
 * messages by sequence number; the handler looks them up in the event's conversation, moves those
 * that may move, and reports what it found in one call. A chat-state event sets the conversation's
 * state instead and is reported only under certain conditions. The recorded delegate calls build
 * up over a test, so the table loops clear them before each event.
 */
#include "IncomingFixture.h"

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;

class StatusEventTest : public IncomingTest {
protected:
    // The status is written as its raw text, so a case can start a message at any status without
    // playing the events that would lead there. The sequence is the number by which a status event
    // finds the message.
    std::shared_ptr<QVMessageEntity> stored(std::int64_t sequence, Status status, Type type = Type::user) {
        auto message = makeMessage(conversation, "m", type, std::nullopt, sequence);
        message->setStatusRaw(std::string(rawValue(status)));
        return message;
    }
    // Links the two both ways: the form is created with the message and then set on it, so that a
    // status event that finds the message can reach the form too. The message must have a uid, as
    // it is dereferenced for the form's id.
    std::shared_ptr<QVFormEntity> formOf(const std::shared_ptr<QVMessageEntity>& message) {
        auto form = QVFormEntity::createNewForm("F", "I-" + *message->uid(), std::nullopt, message);
        message->setForm(form);
        return form;
    }
    // Both arguments are raw JSON and not typed values, so that a test can also pass a null status
    // or a list the handler cannot read.
    void applyStatus(const Json& status, const Json& sequenceList) {
        handler().handleAcceptStatusEvent(eventOf(acceptStatusBody(1, status, sequenceList)));
    }
};

// The reported status, by the message's stored status (and its form's state).
TEST_F(StatusEventTest, ReportedStatusMovesMessagesAndForms) {
    struct Case {
        const char* status;
        Status from;
        // The message's status after the event, which is often not the reported one: READ after
        // ACCEPT, for example, stays READ.
        Status expected;
        bool withForm;
        std::string formState;  // expected; "CREATED" means unchanged
    };
    // Message and form move apart from each other. ERROR turns a pending message to error but
    // leaves a distributed one as it is, while the form goes to ERROR both times. VIEWED likewise
    // moves the form of a message that is already read and leaves the message at read. The
    // lower-case row shows that "accept" works as "ACCEPT" does.
    const Case cases[] = {
        {"ACCEPT", Status::pending, Status::accepted, true, "CREATED"},
        {"ACCEPT", Status::read, Status::read, false, ""},
        {"ACCEPT", Status::distributed, Status::accepted, false, ""},
        {"accept", Status::pending, Status::accepted, false, ""},
        {"READ", Status::accepted, Status::read, false, ""},
        {"ERROR", Status::distributed, Status::distributed, true, "ERROR"},
        {"ERROR", Status::pending, Status::error, true, "ERROR"},
        {"VIEWED", Status::accepted, Status::viewed, true, "VIEWED"},
        {"VIEWED", Status::read, Status::read, true, "VIEWED"},
        // A replayed earlier status never takes a message back.
        {"DISTRIBUTED", Status::accepted, Status::accepted, false, ""},
        {"DISTRIBUTED", Status::read, Status::read, false, ""},
        {"PENDING", Status::distributed, Status::distributed, false, ""},
        {"DISTRIBUTED", Status::pending, Status::distributed, false, ""},
    };
    std::int64_t sequence = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " from " + std::string(rawValue(c.from)));
        // Each case takes a number of its own, 101 for the first and 113 for the last, because the
        // messages of earlier cases stay in the same conversation and a repeated number could
        // match them as well.
        auto message = stored(++sequence, c.from);
        auto form = c.withForm ? formOf(message) : nullptr;
        // Cleared only after the message and its form are made, so the one call expected below can
        // come from nothing but the event.
        delegate->calls.clear();
        applyStatus(c.status, Json::array({sequence}));
        EXPECT_EQ(message->status(), c.expected);
        if (form) {
            EXPECT_EQ(form->state(), c.formState);
        }
        // A report goes out even when the status does not move, as for ACCEPT on a read message.
        // The size is asserted, not just expected, since the lines below read the first call.
        ASSERT_EQ(delegate->calls.size(), 1u);
        EXPECT_EQ(delegate->calls[0].name, "messagesStatusDidChange");
        EXPECT_EQ(delegate->calls[0].conversation, conversation);
        EXPECT_EQ(delegate->calls[0].messages, (ZEMConversationHandler::Messages{message}));
    }
    // With the queues run dry the context must hold no unsaved change: the new statuses have to be
    // saved, not just set in memory.
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(StatusEventTest, MessagesAreReportedInListOrderAndMissingOnesSkipped) {
    auto three = stored(3, Status::pending);
    auto four = stored(4, Status::pending);
    // 99 matches no message and drops out, and 4 is named twice and so reported twice: the list 4,
    // 99, 3, 4 gives four, three, four. The order is that of the event, not that of the sequences.
    applyStatus("ACCEPT", Json::array({4, 99, 3, 4}));
    EXPECT_EQ(three->status(), Status::accepted);
    EXPECT_EQ(four->status(), Status::accepted);
    ASSERT_EQ(delegate->count("messagesStatusDidChange"), 1u);
    EXPECT_EQ(delegate->calls[0].messages, (ZEMConversationHandler::Messages{four, three, four}));
}

TEST_F(StatusEventTest, MessagesOfAnotherConversationWithTheSameSequenceAreUntouched) {
    auto other = makeConversation("C2", kBrandID, "other-handler");
    // Sequence 3 exists only in the other conversation, so a lookup by sequence alone would find
    // this message and mark it read.
    auto elsewhere = makeMessage(other, "m", Type::user, std::nullopt, 3);
    applyStatus("READ", Json::array({3}));
    EXPECT_EQ(elsewhere->status(), Status::pending);
    // Finding no message does not silence the report: the delegate is still called once, with an
    // empty list.
    ASSERT_EQ(delegate->count("messagesStatusDidChange"), 1u);
    EXPECT_TRUE(delegate->calls[0].messages.empty());
}

// Events the handler cannot read: one log line and no callback; a status it does not know: an
// empty report.
TEST_F(StatusEventTest, UnreadableEventsAndUnknownStatuses) {
    // One message serves all the cases and must stay pending to the end. Several lists name its
    // sequence 3, so a handler that acted on the readable part of a bad event would be caught
    // moving it.
    auto message = stored(3, Status::pending);
    struct Case {
        const char* name;
        Json status;
        Json list;
        bool reported;
        std::string log;
    };
    // In the mixed list 3 is a valid sequence, but the 4.5 beside it makes the whole list
    // unreadable; the bad entry is not just skipped. Json() is a JSON null and plays the part of
    // an absent status or list. ACTION can be read, yet it moves no message and gives the empty
    // report.
    const Case cases[] = {
        {"texts as sequences", "ACCEPT", Json::array({"3"}), false, "ERROR: Could not get message data from event "},
        {"mixed list", "ACCEPT", Json::array({3, 4.5}), false, "ERROR: Could not get message data from event "},
        {"no list", "ACCEPT", Json(), false, "ERROR: Could not get message data from event "},
        {"no status", Json(), Json::array({3}), false, "ERROR: No status received for message publish "},
        {"action", "ACTION", Json::array({3}), true, ""},
        {"empty list", "ACCEPT", Json::array(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        logs->clear();
        applyStatus(c.status, c.list);
        EXPECT_EQ(message->status(), Status::pending);
        if (c.reported) {
            ASSERT_EQ(delegate->count("messagesStatusDidChange"), 1u);
            EXPECT_TRUE(delegate->calls[0].messages.empty());
        } else {
            EXPECT_TRUE(delegate->calls.empty());
            // These lines are logged at TRACE although their text starts with ERROR, so a search
            // at the error level would miss them.
            EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, c.log));
        }
    }
}

TEST_F(StatusEventTest, ConversationWithoutBackEndIdIsRefused) {
    // The event is built while the conversation still has its uid, and the uid is taken away only
    // afterwards. The null check makes sure that the refusal below is due to the missing uid and
    // not to an event that was never built.
    auto event = eventOf(acceptStatusBody(1, "ACCEPT", Json::array({1})));
    ASSERT_NE(event, nullptr);
    conversation->setUid(std::nullopt);
    handler().handleAcceptStatusEvent(event);
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(logs->has(LogLevel::ERROR, "Conversation UID can't be nil!"));
}

TEST_F(StatusEventTest, ChatStates) {
    struct Case {
        const char* name;
        std::string originator;
        std::string state;
        ChatState expected;
        bool reported;
    };
    // The cases share one conversation, so an expected state may be the one left by an earlier
    // row, and the order matters. After PAUSE the two ignored texts leave Pause in place; the
    // user's own ACTIVE then stores Active without a report, and BACKGROUND leaves that Active
    // standing.
    const Case cases[] = {
        {"agent composing", kAgentID, "COMPOSING", ChatState::Composing, true},
        {"agent pause", kAgentID, "PAUSE", ChatState::Pause, true},
        {"lower case is ignored", kAgentID, "active", ChatState::Pause, false},
        {"unknown is ignored", kAgentID, "TYPING", ChatState::Pause, false},
        {"own state stored, not reported", kUserID, "ACTIVE", ChatState::Active, false},
        {"background changes nothing", kAgentID, "BACKGROUND", ChatState::Active, false},
        {"agent gone", kAgentID, "GONE", ChatState::Gone, true},
    };
    EXPECT_EQ(conversation->chatState, ChatState::Inactive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        handler().handleChatStateEvent(eventOf(chatStateBody(1, c.originator, c.state)));
        EXPECT_EQ(conversation->chatState, c.expected);
        if (c.reported) {
            ASSERT_EQ(delegate->calls.size(), 1u);
            EXPECT_EQ(delegate->calls[0].name, "chatStateDidChange");
            // The delegate gets the state as the text of the event, not as the enum value stored
            // in the conversation.
            EXPECT_EQ(delegate->calls[0].text, c.state);
            EXPECT_EQ(delegate->calls[0].conversation, conversation);
        } else {
            EXPECT_TRUE(delegate->calls.empty());
        }
    }
    // Without a sender the state is kept and not reported.
    auto parsed = GeneralResponse::getContentEventBody(
        Json{{"dialogId", kConversationID}, {"event", {{"type", "ChatStateEvent"}, {"chatState", "COMPOSING"}}}});
    delegate->calls.clear();
    handler().handleChatStateEvent(handler().acceptEventDistribution(parsed, std::nullopt, conversation,
                                                                     Distribution::REALTIME, std::nullopt, false));
    // The last row left the conversation at Gone, so Composing here shows that the event without a
    // sender was really stored and not dropped.
    EXPECT_EQ(conversation->chatState, ChatState::Composing);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(StatusEventTest, WithoutDelegateTheStoreStillChanges) {
    auto message = stored(3, Status::pending);
    // With the delegate gone there is no one to report to, but both kinds of event must still
    // change the message and the conversation.
    delegate.reset();
    applyStatus("ACCEPT", Json::array({3}));
    handler().handleChatStateEvent(eventOf(chatStateBody(2, kAgentID, "COMPOSING")));
    EXPECT_EQ(message->status(), Status::accepted);
    EXPECT_EQ(conversation->chatState, ChatState::Composing);
}

}  // namespace
}  // namespace orvanta::testing
