/*
 * Sends whole OnlineEventDistribution notifications through the handler and checks what comes back
 * and what is left behind. A new message from another sender is returned and gets an ACCEPT
 * report, and the delegate hears of it once that report has an outcome; own messages, duplicates,
 * status events and dropped events return null. An event that is applied moves the conversation's
 * sequence on, while a refused one leaves its number missing. Delegate calls and requests that are
 * queued show up after runUntilIdle, and network answers are given by hand.
 */
#include "IncomingFixture.h"

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;

class OnlineEventTest : public IncomingTest {
protected:
    // With 0 to 2 accepted, 3 is the next number in order, which is why the tests below send 3
    // first. The log is emptied again because this preparation comes after the base class has
    // cleared it.
    void SetUp() override {
        IncomingTest::SetUp();
        // Sequences 0 to 2 arrived before.
        for (std::int64_t s = 0; s <= 2; ++s) conversation->acceptSequence(s);
        logs->clear();
    }
};

// The body is complete apart from its dialog id, so the lookup of the conversation alone decides.
// The record count covers each level: the warning is the single line written, and this test's own
// conversation keeps its mark at 2.
TEST_F(OnlineEventTest, EventOfAnUnknownConversationIsDroppedWithOneWarning) {
    const auto before = messageCount();
    EXPECT_EQ(live(contentBody(3, kAgentID, "text/plain", "x", std::nullopt, "no-such-conversation")), nullptr);
    EXPECT_EQ(messageCount(), before);
    runUntilIdle();
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(logs->lines(LogLevel::WARNING, ""),
              std::vector<std::string>{R"(Dropped a received event: member "dialogId" names no stored conversation)"});
    EXPECT_EQ(logs->records().size(), 1u);
    EXPECT_EQ(conversation->lastReceivedSequence(), 2);
}

// Each case breaks one thing and expects the exact warning. The warning gives the path of the
// member, such as "event.type", and not the value found there, so received text stays out of the
// log.
TEST_F(OnlineEventTest, AnEventMissingWhatItNeedsIsDroppedWithOneWarningNamingTheMember) {
    const std::string secret = "the agent's secret words";
    // Puts the secret text into a body that is going to be dropped, to show that dropping it does
    // not log it. The body is taken by value, so the caller's Json is not changed.
    const auto withText = [&](Json body) {
        body["event"]["message"] = secret;
        return body;
    };
    struct Case {
        const char* name;
        std::optional<Json> body;  // none: the notification has no body
        std::string warning;
    };
    // An ill-formed dialog id such as "../C-1" gets the same warning as an id that is merely
    // unknown. One bad entry spoils a whole sequence list: in 1, "2", -2 the 1 is not applied on
    // its own. The chat state cases carry no sequence, yet the warning is about chatState, whereas
    // a content event is dropped for a missing sequence.
    const Case cases[] = {
        {"no body", std::nullopt, R"(Dropped a received event: member "body" is missing)"},
        {"body of text", Json(secret), R"(Dropped a received event: member "body" is not an object)"},
        {"no dialog", withText(Json{{"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}}}}),
         R"(Dropped a received event: member "dialogId" is missing)"},
        {"no event", Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}},
         R"(Dropped a received event: member "event" is missing)"},
        {"no type", withText(Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"contentType", "text/plain"}}}}),
         R"(Dropped a received event: member "event.type" is missing)"},
        {"unknown type", withText(Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "SecretEvent"}, {"contentType", "text/plain"}}}}),
         R"(Dropped a received event: member "event.type" names no known event type)"},
        {"negative sequence", withText(Json{{"dialogId", kConversationID}, {"sequence", -7}, {"originatorId", kAgentID}, {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}}}}),
         R"(Dropped a received event: member "sequence" is not a whole number of 0 or more)"},
        {"odd dialog", withText(Json{{"dialogId", "../C-1"}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}}}}),
         R"(Dropped a received event: member "dialogId" names no stored conversation)"},
        {"no sequence", withText(Json{{"dialogId", kConversationID}, {"originatorId", kAgentID}, {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}}}}),
         R"(Dropped a received content event: member "sequence" is missing)"},
        {"unknown chat state", Json{{"dialogId", kConversationID}, {"originatorId", kAgentID}, {"event", {{"type", "ChatStateEvent"}, {"chatState", "SECRET"}}}},
         R"(Dropped a received chat state event: member "event.chatState" names no known chat state)"},
        {"chat state missing", Json{{"dialogId", kConversationID}, {"originatorId", kAgentID}, {"event", {{"type", "ChatStateEvent"}}}},
         R"(Dropped a received chat state event: member "event.chatState" is missing)"},
        {"bogus sequences", Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "AcceptStatusEvent"}, {"status", "READ"}, {"sequenceList", {1, "2", -2}}}}},
         R"(Dropped a received accept-status event: member "event.sequenceList" is not a list of whole numbers of 0 or more)"},
        {"a local notice's sequence", Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "AcceptStatusEvent"}, {"status", "READ"}, {"sequenceList", {-2}}}}},
         R"(Dropped a received accept-status event: member "event.sequenceList" is not a list of whole numbers of 0 or more)"},
        {"no sequence list", Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "AcceptStatusEvent"}, {"status", "READ"}}}},
         R"(Dropped a received accept-status event: member "event.sequenceList" is missing)"},
        {"no status", Json{{"dialogId", kConversationID}, {"sequence", 3}, {"originatorId", kAgentID}, {"event", {{"type", "AcceptStatusEvent"}, {"sequenceList", {1}}}}},
         R"(Dropped a received accept-status event: member "event.status" is missing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs->clear();
        Json notification{{"type", ".zem.ms.OnlineEventDistribution"}, {"kind", "notification"}};
        // Leaving the member out is different from sending a null body; the first case needs it to
        // be absent.
        if (c.body) notification["body"] = *c.body;
        const auto before = messageCount();
        EXPECT_EQ(handler().onlineEventDistributionReceived(OnlineEventDistribution(notification)), nullptr);
        runUntilIdle();
        EXPECT_EQ(messageCount(), before);
        // Comparing the complete list of warnings also proves that there is exactly one.
        EXPECT_EQ(logs->lines(LogLevel::WARNING, ""), std::vector<std::string>{c.warning});
        EXPECT_FALSE(logs->mentions("secret words"));
    }
    // Checked once after the loop, since none of the cases may call the delegate or move the mark,
    // even those that carry the fitting sequence 3.
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(conversation->lastReceivedSequence(), 2);
}

// The message is returned before its ACCEPT report is even sent, with the blanks around its text
// trimmed. Order to keep: return the message, send the report, and on its answer set the status
// and tell the delegate.
TEST_F(OnlineEventTest, NewRemoteMessageIsReturnedAndItsAcceptAsked) {
    auto message = live(textBody(3, kAgentID, " hi "));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->content(), "hi");
    EXPECT_EQ(message->messageType(), "remoteUserMsg");
    EXPECT_EQ(conversation->lastReceivedSequence(), 3);
    // Nothing is reported before the ACCEPT report's outcome.
    EXPECT_TRUE(delegate->calls.empty());
    runUntilIdle();
    // The ACCEPT report goes out; until its answer the message keeps its status.
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].envelope["body"]["event"],
              (Json{{"type", "AcceptStatusEvent"}, {"status", "ACCEPT"}, {"sequenceList", {3}}}));
    EXPECT_EQ(message->status(), Status::pending);
    EXPECT_TRUE(delegate->calls.empty());
    network->answerSend(0, FakeNetworkConnection::sequenceAnswer(4));
    runUntilIdle();
    EXPECT_EQ(message->status(), Status::accepted);
    EXPECT_EQ(delegate->count("didReceive"), 1u);
    // The new status has been saved too, not just set in memory.
    EXPECT_FALSE(context->hasChanges());
}

// Telling the delegate depends on the report having an outcome, not on its success. After the
// failure the message stays pending, is still reported once, and no second request has gone out at
// this point.
TEST_F(OnlineEventTest, AFailedAcceptReportLeavesTheStatusAndStillReportsTheMessage) {
    auto message = live(textBody(3, kAgentID, "hi"));
    ASSERT_NE(message, nullptr);
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 1u);
    network->answerSend(0, FakeNetworkConnection::fail(103));
    runUntilIdle();
    EXPECT_EQ(message->status(), Status::pending);
    EXPECT_EQ(delegate->count("didReceive"), 1u);
    EXPECT_EQ(network->sent.size(), 1u);
}

TEST_F(OnlineEventTest, ControllerMessageIsTreatedLikeARemoteOne) {
    // The controller has to be stored beforehand: textBody carries no role, and an unknown sender
    // without one would be stored as an Agent.
    makeUser("controller-1", QVUserEntity::UserType::Controller);
    auto message = live(textBody(3, "controller-1", "bot"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->messageType(), "controllerMsg");
    runUntilIdle();
    // A message counts as sent by the user when it is the user's own; one from a controller must
    // not end up there.
    EXPECT_EQ(delegate->count("didSend"), 0u);
}

// A message by this user that is not stored here yet was written elsewhere. It is stored as
// distributed and handed over through didSend before live() returns, so no runUntilIdle is needed;
// the null result keeps the caller from treating it as a received message.
TEST_F(OnlineEventTest, OwnMessageFromAnotherDeviceIsReportedSentNotReturned) {
    auto result = live(textBody(3, kUserID, "from my tablet"));
    EXPECT_EQ(result, nullptr);
    ASSERT_EQ(delegate->count("didSend"), 1u);
    auto call = delegate->callsOf("didSend")[0];
    ASSERT_EQ(call.messages.size(), 1u);
    EXPECT_EQ(call.messages[0]->uid(), uidOf(3));
    EXPECT_EQ(call.messages[0]->status(), Status::distributed);
    EXPECT_EQ(call.conversation, conversation);
    EXPECT_EQ(conversation->lastReceivedSequence(), 3);
}

// The echo of a message sent from here: the stored message takes the sequence; nothing new,
// nothing reported, and the sequence counts as received.
TEST_F(OnlineEventTest, EchoOfOwnMessageUpdatesItQuietly) {
    auto sent = makeMessage(conversation, "hello");
    // The event id is what ties the echo to the stored message, which has no uid from sequence 3
    // until the echo brings it.
    sent->setEventId(std::string("E-9"));
    const auto before = messageCount();
    EXPECT_EQ(live(textBody(3, kUserID, "hello", "E-9")), nullptr);
    EXPECT_EQ(messageCount(), before);
    // The same entity takes over the uid built from sequence 3, so a later lookup by sequence
    // finds it.
    EXPECT_EQ(sent->uid(), uidOf(3));
    EXPECT_EQ(sent->status(), Status::distributed);
    EXPECT_EQ(conversation->lastReceivedSequence(), 3);
    runUntilIdle();
    EXPECT_TRUE(delegate->calls.empty());
}

// A message stored by a transcript answer, delivered again live: matched by uid, not reported
// again, and its sequence now counts as received.
TEST_F(OnlineEventTest, DuplicateIsNotReportedAgainButCountsAsReceived) {
    // Stored directly with sequence 3, without telling the conversation, whose mark therefore
    // still stands at 2.
    auto stored = makeMessage(conversation, "once", Type::remoteUser, std::nullopt, 3);
    const auto before = messageCount();
    EXPECT_EQ(live(textBody(3, kAgentID, "once")), nullptr);
    EXPECT_EQ(messageCount(), before);
    EXPECT_EQ(stored->status(), Status::distributed);
    EXPECT_EQ(conversation->lastReceivedSequence(), 3);
    runUntilIdle();
    EXPECT_TRUE(delegate->calls.empty());
    // A message that was already known asks for no ACCEPT report either.
    EXPECT_TRUE(network->sent.empty());
}

// READ for sequence 2 reaches the stored message with that number, while the event itself takes
// sequence 3 and the chat state takes 4. Both are applied, and the delegate told, by the time
// live() returns, so null here does not mean that the event was dropped.
TEST_F(OnlineEventTest, StatusAndChatStateEventsReturnNothingAfterBeingApplied) {
    auto mine = makeMessage(conversation, "m", Type::user, std::nullopt, 2);
    EXPECT_EQ(live(acceptStatusBody(3, "READ", Json::array({2}))), nullptr);
    EXPECT_EQ(mine->status(), Status::read);
    EXPECT_EQ(live(chatStateBody(4, kAgentID, "COMPOSING")), nullptr);
    EXPECT_EQ(conversation->chatState, ChatState::Composing);
    EXPECT_EQ(conversation->lastReceivedSequence(), 4);
    EXPECT_EQ(delegate->count("messagesStatusDidChange"), 1u);
    EXPECT_EQ(delegate->count("chatStateDidChange"), 1u);
}

// An event the handler refuses is not counted as received: the gap stays, so the event can be
// fetched again, and once it arrives in a form the handler takes, the sequence moves on.
TEST_F(OnlineEventTest, RefusedEventLeavesItsSequenceMissing) {
    struct Case {
        const char* name;
        Json body;
    };
    // The card is built as a content event and then given the type RichContentEvent, as
    // contentBody writes a fixed type.
    Json disabledCard = contentBody(3, kAgentID, "structuredContent", Json());
    disabledCard["event"]["type"] = "RichContentEvent";
    const Case cases[] = {
        {"content without originator", contentBody(3, std::nullopt, "text/plain", "x")},
        {"unknown content type", contentBody(3, kAgentID, "application/zip", "x")},
        {"structured content switched off", disabledCard},
        {"accept status without list", acceptStatusBody(3, "READ", Json())},
        {"chat state outside the known ones", chatStateBody(3, kAgentID, "typing")},
    };
    // Needed for the card case to be refused; the fixture's TearDown puts the switch back.
    MessagingConfig::shared().enableStrucutredContent = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases can share sequence 3 because a refused event must leave it free. Had one of
        // them been counted, the mark would read 3 and the complete message sent at the end would
        // no longer fill a gap.
        EXPECT_EQ(live(c.body), nullptr);
        EXPECT_EQ(conversation->lastReceivedSequence(), 2);
        EXPECT_EQ(messageWithUid(uidOf(3)), nullptr);
    }
    // Later events wait behind the gap ...
    ASSERT_NE(live(textBody(4, kAgentID, "later")), nullptr);
    EXPECT_EQ(conversation->lastReceivedSequence(), 2);
    // ... until the missing one arrives whole.
    ASSERT_NE(live(textBody(3, kAgentID, "missing")), nullptr);
    EXPECT_EQ(conversation->lastReceivedSequence(), 4);
    EXPECT_TRUE(conversation->currentlyAcceptedSequences.empty());
}

// The recorder is gone, so didSend cannot be looked at. That the own message got through is seen
// from its entity, stored under the uid of sequence 4.
TEST_F(OnlineEventTest, WithoutDelegateTheResultIsStillGiven) {
    delegate.reset();
    auto message = live(textBody(3, kAgentID, "x"));
    EXPECT_NE(message, nullptr);
    EXPECT_EQ(live(textBody(4, kUserID, "y")), nullptr);
    runUntilIdle();
    EXPECT_NE(messageWithUid(uidOf(4)), nullptr);
}

// A received photo whose file cannot be made: the remote message ends in error and nothing
// more is reported for it.
TEST_F(OnlineEventTest, PhotoWhoseFileFailsIsNotReportedReady) {
    // The message is returned before work on its file is done, so it is not null here; the failure
    // shows in its status after the queue has run.
    auto message = live(contentBody(3, kAgentID, "hosted/file", Json{{"caption", "pic"}, {"fileType", "jpg"}}));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->messageType(), "remoteUserPhoto");
    runUntilIdle();
    EXPECT_EQ(message->status(), Status::error);
    // Unlike a text, whose failed ACCEPT report is followed by didReceive, a photo that ends in
    // error brings no delegate call.
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(OnlineEventTest, NoLogLineAtAnyLevelCarriesTheMessageText) {
    // Every level is captured; the road from the event to the stored message logs ids and sizes.
    const std::string text = "the agent's private words";
    auto body = textBody(3, kAgentID, text);
    body["serverTimestamp"] = 1'700'000'000'000LL;
    auto message = live(body);
    ASSERT_NE(message, nullptr);
    runUntilIdle();
    // Without any captured line the loop below would pass without having checked anything.
    ASSERT_FALSE(logs->records().empty());
    for (const auto& record : logs->records())
        EXPECT_EQ(record.text.find("private words"), std::string::npos) << record.function << ": " << record.text;
}

}  // namespace
}  // namespace orvanta::testing
