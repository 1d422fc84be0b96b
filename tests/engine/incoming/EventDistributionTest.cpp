/*
 * Drives the handler one step below the live notification: bodies are parsed with
 * GeneralResponse::getContentEventBody and handed straight to acceptEventDistribution, while
 * stored messages are handed to contentMessagesReceived. The first group checks the event, the
 * sender and the sequence state that come out of a body; the second checks delegate calls and
 * ACCEPT reports. The fake network records requests and answers when a test tells it to, so queued
 * work has to be run with runUntilIdle before a test looks at them. The last argument of
 * acceptEventDistribution says whether the event's sequence is recorded in the conversation.
 */
#include "IncomingFixture.h"

#include "persistence/entities/QVLinkPreviewEntity.h"

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;
using Kind = MessagingServiceEvent::MessagingServiceEventType;

using EventDistributionTest = IncomingTest;

// lastReceivedSequence is the highest number reached without a gap; a number that cannot extend it
// is parked in currentlyAcceptedSequences. With 4 stored and 5, 7, 6 received, 5 moves the mark to
// 5, 7 is parked, and 6 closes the gap and takes the parked 7 along, so the mark ends at 7 and the
// set is empty.
TEST_F(EventDistributionTest, SequencesAdvanceOnlyWithoutGaps) {
    struct Case {
        const char* name;
        // Highest sequence accepted before the case starts; -1 stands for a conversation that has
        // received nothing yet.
        std::int64_t stored;
        std::vector<std::int64_t> received;
        std::int64_t expected;
        std::set<std::int64_t> parked;
    };
    // A repeated number is parked, not dropped: with 5, 5, 6 the second 5 goes into the set and
    // stays there, while 6 still follows on from 5. Numbering starts at 0, so a fresh conversation
    // at -1 takes 0 at once but makes 1 wait.
    const Case cases[] = {
        {"next one", 4, {5}, 5, {}},
        {"gap holds back", 4, {5, 7}, 5, {7}},
        {"gap filled jumps over parked", 4, {5, 7, 6}, 7, {}},
        {"duplicate parks", 4, {5, 5, 6}, 6, {5}},
        {"fresh conversation starts at 0", -1, {0}, 0, {}},
        {"fresh conversation waits for 0", -1, {1}, -1, {1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        // A new conversation per case keeps the numbers parked by one case out of the next. The
        // counter is raised before use, so the first case gets C-1, the uid that the log check
        // after the loop expects together with sequence 5.
        conversation = makeConversation("C-" + std::to_string(n), kBrandID, "h-" + std::to_string(n));
        ASSERT_EQ(conversation->lastReceivedSequence(), -1);
        // Accepting 0 up to the stored number in order leaves no gap behind; for -1 the loop does
        // not run at all.
        for (std::int64_t s = 0; s <= c.stored; ++s) conversation->acceptSequence(s);
        ASSERT_EQ(conversation->lastReceivedSequence(), c.stored);
        for (auto sequence : c.received) {
            Json body = chatStateBody(sequence, kAgentID, "ACTIVE");
            // chatStateBody writes the fixture's default conversation id, so the body is
            // redirected to the conversation of this case.
            body["dialogId"] = *conversation->uid();
            auto parsed = GeneralResponse::getContentEventBody(body);
            auto event = handler().acceptEventDistribution(parsed, parsed->originatorId, conversation,
                                                           Distribution::REALTIME, std::nullopt, true);
            ASSERT_NE(event, nullptr);
        }
        EXPECT_EQ(conversation->lastReceivedSequence(), c.expected);
        EXPECT_EQ(conversation->currentlyAcceptedSequences, c.parked);
    }
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "Trying to accept Sequence 5 in Optional(\"C-1\")"));
    // Queued work has to finish before the check that the context holds no unsaved changes.
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(EventDistributionTest, EventWithoutSenderIsRealtimeWithoutSender) {
    auto parsed = GeneralResponse::getContentEventBody(Json{{"dialogId", kConversationID},
                                                            {"sequence", 0},
                                                            {"event", {{"type", "ChatStateEvent"}, {"chatState", "ACTIVE"}}}});
    // QUERY goes in but the event comes out as REALTIME: without a sender the distribution passed
    // by the caller is not kept. With a sender it is kept, as the next test shows.
    auto event = handler().acceptEventDistribution(parsed, std::nullopt, conversation, Distribution::QUERY,
                                                   std::nullopt, true);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->sender, nullptr);
    EXPECT_EQ(event->notificationDistributionType, Distribution::REALTIME);
    EXPECT_EQ(conversation->lastReceivedSequence(), 0);
}

// An unknown originator is stored as a new user on the way. Its role is matched without regard to
// letter case ("Controller", "reader"), and missing metadata or metadata without a role both end
// as Agent. The fields the body cannot supply become empty strings.
TEST_F(EventDistributionTest, UnknownSenderIsStoredWithTypeOfItsRole) {
    struct Case {
        std::string id;
        Json metadata;
        QVUserEntity::UserType expected;
    };
    const Case cases[] = {
        {"u-assigned", Json{{"role", "ASSIGNED_AGENT"}}, QVUserEntity::UserType::Agent},
        {"u-none", Json(), QVUserEntity::UserType::Agent},
        {"u-norole", Json::object(), QVUserEntity::UserType::Agent},
        {"u-consumer", Json{{"role", "CONSUMER"}}, QVUserEntity::UserType::Consumer},
        {"u-controller", Json{{"role", "Controller"}}, QVUserEntity::UserType::Controller},
        {"u-reader", Json{{"role", "reader"}}, QVUserEntity::UserType::Reader},
        {"u-manager", Json{{"role", "MANAGER"}}, QVUserEntity::UserType::Manager},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Sequence 1 can serve for each case because the last argument below is false, so the
        // number is not recorded.
        Json body = textBody(1, c.id, "x");
        // A null Json leaves the member out of the body, while Json::object() is sent as an empty
        // object; the two cases reach Agent from different input.
        if (!c.metadata.is_null()) body["originatorMetadata"] = c.metadata;
        auto parsed = GeneralResponse::getContentEventBody(body);
        auto event = handler().acceptEventDistribution(parsed, parsed->originatorId, conversation, Distribution::QUERY,
                                                       std::nullopt, false);
        ASSERT_NE(event, nullptr);
        ASSERT_NE(event->sender, nullptr);
        EXPECT_EQ(event->sender->uid(), c.id);
        EXPECT_EQ(event->sender->type(), c.expected);
        EXPECT_EQ(event->sender->firstName(), "");
        EXPECT_EQ(event->sender->lastName(), "");
        EXPECT_EQ(event->sender->phoneNumber(), "");
        EXPECT_EQ(event->sender->profileImageURL(), "");
        EXPECT_EQ(event->notificationDistributionType, Distribution::QUERY);
        // The lookup must give back the very entity attached to the event, not a second user with
        // the same id.
        EXPECT_EQ(UserManager::instance().getUserFromDatabase(c.id), event->sender);
    }
    // A known sender keeps its type whatever the role says.
    Json body = textBody(2, kAgentID, "x");
    body["originatorMetadata"] = Json{{"role", "CONSUMER"}};
    auto parsed = GeneralResponse::getContentEventBody(body);
    auto event = handler().acceptEventDistribution(parsed, parsed->originatorId, conversation, Distribution::QUERY,
                                                   std::nullopt, false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->sender, agent);
    EXPECT_EQ(agent->type(), QVUserEntity::UserType::Agent);
}

TEST_F(EventDistributionTest, EventKindsAndBodiesThatGiveNoEvent) {
    struct Case {
        std::string type;
        std::optional<Kind> expected;
    };
    // Type names are matched exactly, so "contentevent" gives nothing. The received name
    // RichContentEvent becomes the kind StructuredContentEvent, whereas that kind's own name is
    // not accepted as a received type.
    const Case cases[] = {{"AcceptStatusEvent", Kind::AcceptStatusEvent},
                          {"ChatStateEvent", Kind::ChatStateEvent},
                          {"ContentEvent", Kind::ContentEvent},
                          {"RichContentEvent", Kind::StructuredContentEvent},
                          {"StructuredContentEvent", std::nullopt},
                          {"contentevent", std::nullopt}};
    // Raised before use, so the bodies carry 1 to 6 and 0 stays missing. That is why the four
    // accepted numbers are parked and the mark remains at -1.
    std::int64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto parsed = GeneralResponse::getContentEventBody(
            Json{{"dialogId", kConversationID}, {"sequence", ++sequence}, {"event", {{"type", c.type}}}});
        auto event = handler().acceptEventDistribution(parsed, std::nullopt, conversation, Distribution::REALTIME,
                                                       std::nullopt, true);
        if (!c.expected) {
            EXPECT_EQ(event, nullptr);
            continue;
        }
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->messagingServiceEventType, *c.expected);
    }
    // No sequence is taken for a body that gives no event: 5 and 6 never arrived.
    EXPECT_EQ(conversation->lastReceivedSequence(), -1);
    EXPECT_EQ(conversation->currentlyAcceptedSequences, (std::set<std::int64_t>{1, 2, 3, 4}));

    // A conversation without a uid gives no event even for a complete text body, and its sequence
    // state stays untouched.
    auto withoutUid = makeConversation(std::nullopt, kBrandID, "h-2");
    auto parsed = GeneralResponse::getContentEventBody(textBody(1, "new-sender", "x"));
    EXPECT_EQ(handler().acceptEventDistribution(parsed, parsed->originatorId, withoutUid, Distribution::REALTIME,
                                                std::nullopt, true),
              nullptr);
    EXPECT_EQ(withoutUid->lastReceivedSequence(), -1);
    EXPECT_TRUE(withoutUid->currentlyAcceptedSequences.empty());
    // The sender was stored all the same.
    EXPECT_NE(UserManager::instance().getUserFromDatabase("new-sender"), nullptr);
}

// The conversation given to the delegate comes from the agent's messages: the user's message
// belongs to another conversation, yet didSend names the agent's one. The calls are read by
// position, so didReceive coming before didSend is part of the check.
TEST_F(EventDistributionTest, ContentMessagesReceivedReportsBothListsForTheAgentsConversation) {
    auto other = makeConversation("C2", kBrandID, "other-handler");
    auto a1 = makeMessage(conversation, "a1", Type::remoteUser, std::nullopt, 1);
    auto a2 = makeMessage(conversation, "a2", Type::remoteUser, std::nullopt, 2);
    auto mine = makeMessage(other, "c1", Type::user, std::nullopt, 3);
    handler().contentMessagesReceived({a1, a2}, {mine});
    runUntilIdle();
    // Both calls are in before the ACCEPT report has been answered; this road does not hold the
    // delegate back for the network.
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[0].name, "didReceive");
    EXPECT_EQ(delegate->calls[0].messages, (ZEMConversationHandler::Messages{a1, a2}));
    EXPECT_EQ(delegate->calls[0].conversation, conversation);
    EXPECT_EQ(delegate->calls[1].name, "didSend");
    EXPECT_EQ(delegate->calls[1].messages, (ZEMConversationHandler::Messages{mine}));
    EXPECT_EQ(delegate->calls[1].conversation, conversation);
    // One ACCEPT report for both; the statuses move only with its answer.
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].envelope["body"]["event"]["sequenceList"], nlohmann::json({1, 2}));
    EXPECT_EQ(a1->status(), Status::pending);
    network->answerSend(0, FakeNetworkConnection::sequenceAnswer(5));
    runUntilIdle();
    EXPECT_EQ(a1->status(), Status::accepted);
    EXPECT_EQ(a2->status(), Status::accepted);
}

// The ACCEPT of received messages takes along those whose ACCEPT is still owed; one of them whose
// ACCEPT ends without passing (refused, or out of tries) is not accepted when the rest passes: it
// keeps what it owes or its refusal.
TEST_F(EventDistributionTest, ContentMessagesReceivedAcceptsOnlyTheMessagesWhoseAcceptWasAnswered) {
    struct Case {
        const char* name;
        long status;  // the answer to every try of the earlier ACCEPT
        int tries;
        QVMessageEntity::ReportState kept;
    };
    // A 400 ends the report on its first try and marks the message refused. A 503 is tried five
    // times, after which the message still owes its ACCEPT.
    const Case cases[] = {{"400", 400, 1, QVMessageEntity::ReportState::refused},
                          {"503 until the tries end", 503, 5, QVMessageEntity::ReportState::awaitingAccept}};
    std::int64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request counts below start from zero in each case, while the sequences run on: 1 and
        // 2 in the first case, 3 and 4 in the second.
        network->sent.clear();
        auto owed = makeMessage(conversation, "owed", Type::remoteUser, std::nullopt, ++sequence);
        auto arrived = makeMessage(conversation, "arrived", Type::remoteUser, std::nullopt, ++sequence);
        // This ACCEPT must go out first and be left unanswered, so that it is still under way when
        // the new message arrives.
        handler().updateMessagePublishStatus(conversation, {owed}, std::nullopt,
                                             ZEMConversationHandler::MessagePublishStatus::Accepted, nullptr, nullptr);
        runUntilIdle();
        handler().contentMessagesReceived({arrived}, {});
        runUntilIdle();
        // Clock steps after each failed try. They double from 3 to 24, which makes four waits
        // between five tries; no retry follows the fifth failure, so its step is 0.
        const double waits[] = {3, 6, 12, 24, 0};
        for (int attempt = 0; attempt < c.tries; ++attempt) {
            // One request per try, carrying the owed sequence alone: the ACCEPT of the new message
            // is held back until the earlier one has ended.
            ASSERT_EQ(network->sent.size(), static_cast<std::size_t>(attempt + 1));
            EXPECT_EQ(network->sent.back().envelope["body"]["event"]["sequenceList"],
                      nlohmann::json({*owed->sequence()}));
            network->answerSend(network->sent.size() - 1,
                                DictRequestResults::error(makeRefusedAnswerError(c.status)));
            runUntilIdle();
            advance(waits[attempt]);
        }
        // The held-back report follows as one further request, the second in the 400 case and the
        // sixth in the 503 case.
        ASSERT_EQ(network->sent.size(), static_cast<std::size_t>(c.tries + 1));
        EXPECT_EQ(network->sent.back().envelope["body"]["event"]["sequenceList"],
                  nlohmann::json({*arrived->sequence()}));
        network->answerSend(network->sent.size() - 1, FakeNetworkConnection::sequenceAnswer(9));
        runUntilIdle();
        EXPECT_EQ(arrived->status(), Status::accepted);
        EXPECT_EQ(owed->status(), Status::pending);
        EXPECT_EQ(owed->reportState(), c.kept);
    }
}

// Without agent messages the conversation is found through the user's own message, and own
// messages ask for no ACCEPT, so nothing is sent. With both lists empty there is no conversation
// to find, and the call leaves just a trace line.
TEST_F(EventDistributionTest, ContentMessagesReceivedWithOnlyOwnOrNoMessages) {
    auto mine = makeMessage(conversation, "c1", Type::user, std::nullopt, 3);
    handler().contentMessagesReceived({}, {mine});
    runUntilIdle();
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].name, "didSend");
    EXPECT_EQ(delegate->calls[0].conversation, conversation);
    EXPECT_TRUE(network->sent.empty());

    delegate->calls.clear();
    handler().contentMessagesReceived({}, {});
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Can't find conversation for agentMessages: [], consumerMessages: []"));
}

TEST_F(EventDistributionTest, LoadingLinkPreviewsAreFoundInAnyLetterCase) {
    auto lower = makeMessage(conversation, "a");
    lower->setLinkPreviewState(std::string("loading"));
    auto upper = makeMessage(conversation, "b");
    upper->setLinkPreviewState(std::string("LOADING"));
    auto done = makeMessage(conversation, "c");
    done->setLinkPreviewState(std::string("LOADED"));
    // The order of the result is not part of the contract checked here, hence the size and the two
    // searches.
    auto found = handler().getLoadingLinkPreviewMessages();
    EXPECT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), lower), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), upper), found.end());

    // Messages in the loading state do not turn up among the custom items, which have a lookup of
    // their own.
    EXPECT_TRUE(handler().getLoadingLinkPreviewCustomItems().empty());
}

}  // namespace
}  // namespace orvanta::testing
