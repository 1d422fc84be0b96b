/*
 * Runs the handler's retrieveNewMessages against a fake transport and checks the path from the
 * request's sequence bounds, through storing the answer's events, to the callbacks, the delegate
 * and the ACCEPT reports. A test either queues an answer in requestAnswers before it asks, or asks
 * first and later answers the pending request by its index. The callbacks fill an Outcome, and
 * runUntilIdle has to run before the outcome of an accepted query is read. Store, transport and
 * delegate are shared by the turns of a loop, so turns clear the recorded traffic or use fresh
 * conversations and sequences.
 */
#include "ConversationsFixture.h"

#include "foundation/constants/RequestType.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "session/network/NetworkConnection.h"

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;
using Distribution = MessagingServiceEvent::NotificationDistributionType;

// Gives a test one saved conversation, which loops replace through the conversation member. ask
// and query read that member when called, so a replacement takes effect with the next call.
class TranscriptQueryTest : public ConversationsTest {
protected:
    static constexpr const char* kAgentID = "agent-1";

    // The agent user must exist besides the conversation, because the events below name agent-1 as
    // originator. The queue is run dry at the end so that work started by the save does not mix
    // with what a test counts.
    void SetUp() override {
        ConversationsTest::SetUp();
        conversation = makeConversation();
        makeUser(kAgentID, QVUserEntity::UserType::Agent);
        save();
        runUntilIdle();
    }

    // Builds one plain text event of the transcript. The timestamp grows by one step per sequence
    // (sequence 2 lies at kNow - 98), so order by time and order by sequence agree.
    static Json textEvent(std::int64_t sequence, const std::string& originator, const std::string& text) {
        return Json{{"dialogId", kConversationID},
                    {"sequence", sequence},
                    {"originatorId", originator},
                    {"serverTimestamp", ms(kNow - 100 + static_cast<double>(sequence))},
                    {"eventId", "E-" + std::to_string(sequence)},
                    {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", text}}}};
    }

    // Both callbacks raise the same counter. calls == 1 therefore shows that exactly one of the
    // two ran, and ran once.
    struct Outcome {
        std::optional<ZEMConversationHandler::Messages> messages;
        std::optional<platform::foundation::Error> error;
        int calls = 0;
    };

    // Queries C1; what the query ends with goes to outcome.
    void ask(Outcome& outcome, std::optional<int> numberOfMessages = std::nullopt) {
        // The callbacks keep a reference to outcome, so the caller's object has to outlive the
        // query.
        handler().retrieveNewMessages(
            conversation, numberOfMessages,
            [&outcome](const ZEMConversationHandler::Messages& messages) {
                outcome.messages = messages;
                ++outcome.calls;
            },
            [&outcome](const platform::foundation::Error& error) {
                outcome.error = error;
                ++outcome.calls;
            });
    }

    // Queries C1 with a completion and a failure; the transport answers with answer.
    Outcome query(const DictRequestResults& answer, std::optional<int> numberOfMessages = std::nullopt) {
        // The answer has to be queued before the request is made, since the transport takes it
        // from this list.
        network->requestAnswers[RequestType::queryMessages].push_back(answer);
        Outcome outcome;
        ask(outcome, numberOfMessages);
        // The callbacks write into the local outcome, so the queue is run dry before the function
        // returns it.
        runUntilIdle();
        return outcome;
    }

    static DictRequestResults transcript(Json events) { return FakeNetworkConnection::ok(Json{{"body", events}}); }

    std::shared_ptr<QVConversationEntity> conversation;
};

// The catch-up starts at the conversation's accepted sequence: the newest message by time may be
// the consumer's own, past agent messages of a gap that have not arrived yet.
TEST_F(TranscriptQueryTest, TheQueryStartsAfterTheAcceptedSequence) {
    enum class Brand { withUid, withoutUid, none };
    struct Case {
        const char* name;
        // An entry without a value is a message stored before the server gave it a sequence; -2 is
        // the sequence of the resolve notice.
        std::vector<std::optional<std::int64_t>> sequences;  // stored messages, oldest first
        // Kept apart from the stored messages, since the lower bound of the query comes from these
        // sequences and not from the store.
        std::vector<std::int64_t> accepted;                  // sequences that arrived, in order
        std::optional<int> numberOfMessages;
        Brand brand;
        // Holds the bounds; dialogId and referenceID are added in the loop, as they depend on the
        // uid and the brand of the turn.
        Json expected;
    };
    // The lower bound is the end of the unbroken run from 0: {0, 1, 2, 9} gives 2, because 3 is
    // missing. With a window size the upper bound is lower bound plus size, 7 + 20 = 27; without
    // one, both it and maxQuantity are null. With nothing accepted the bound is 0, even if a
    // message with sequence 4 is stored.
    const Case cases[] = {
        {"no messages", {}, {}, std::nullopt, Brand::withUid,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 0}, {"olderThanSequence", nullptr}}},
        {"accepted up to 7, twenty asked", {3, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, 20, Brand::withUid,
         {{"maxQuantity", 20}, {"newerThanSequence", 7}, {"olderThanSequence", 27}}},
        {"newest by time is past a gap", {2, 9}, {0, 1, 2, 9}, std::nullopt, Brand::withUid,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 2}, {"olderThanSequence", nullptr}}},
        {"newest not yet accepted", {5, std::nullopt}, {0, 1, 2, 3, 4, 5}, std::nullopt, Brand::withUid,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 5}, {"olderThanSequence", nullptr}}},
        {"newest is the resolve notice", {9, -2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, Brand::withUid,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 9}, {"olderThanSequence", nullptr}}},
        {"messages but nothing accepted", {4}, {}, std::nullopt, Brand::withUid,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 0}, {"olderThanSequence", nullptr}}},
        {"brand without uid", {}, {}, std::nullopt, Brand::withoutUid,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 0}, {"olderThanSequence", nullptr}}},
        {"no brand at all", {}, {}, std::nullopt, Brand::none,
         {{"maxQuantity", nullptr}, {"newerThanSequence", 0}, {"olderThanSequence", nullptr}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uid = "C-q-" + std::to_string(index);
        // The uid is cleared on a brand with an ID of its own, so the brand the other
        // conversations name keeps its uid.
        const std::string brandID = c.brand == Brand::withoutUid ? "B-gone" : kBrandID;
        // A new uid and handler ID per turn keep messages and accepted sequences of one case out
        // of the next. The index is raised here, after uid was built from it, so both IDs carry
        // the same number.
        conversation = makeConversation(uid, brandID, "H-q-" + std::to_string(index++));
        if (c.brand == Brand::withoutUid) conversation->ownerBrand()->setUid(std::nullopt);
        if (c.brand == Brand::none) conversation->setOwnerBrand(nullptr);
        double time = kNow - 50;
        // The time rises by one per message, from kNow - 49 on, which makes the last entry the
        // newest by time whatever its sequence is.
        for (const auto& sequence : c.sequences) makeMessage(conversation, "m", Type::remoteUser, time += 1, sequence);
        for (const auto sequence : c.accepted) conversation->acceptSequence(sequence);

        network->requests.clear();
        handler().retrieveNewMessages(conversation, c.numberOfMessages, {}, {});
        // Checked before the queue runs: the request has to leave within the call itself.
        ASSERT_EQ(network->requests.size(), 1u);
        const auto& request = network->requests[0];
        EXPECT_EQ(request.type, RequestType::queryMessages);
        Json expected = c.expected;
        expected["dialogId"] = uid;
        // Without a brand, or with a brand lacking a uid, the query still goes out, with an empty
        // reference ID instead of a missing key.
        const std::string referenceId = c.brand == Brand::withUid ? kBrandID : "";
        expected["referenceID"] = referenceId;
        EXPECT_EQ(request.payload, expected);

        // What the transport makes of it.
        const auto url = NetworkConnection::fillTemplate(
            NetworkConnection::APIPath::pendingMessage(),
            {"h.test", request.payload["referenceID"].get<std::string>(), request.payload["dialogId"].get<std::string>(),
             std::to_string(request.payload["newerThanSequence"].get<std::int64_t>()), "7", "9"});
        // The values passed fill host, reference, dialog, lower bound, application and provider;
        // reqId=3 comes from the template. maxQuantity and olderThanSequence are not passed, so
        // the address carries no upper bound.
        EXPECT_NE(url.find("conversationTranscript?referenceId=" + referenceId + "&dialogId=" + uid +
                           "&newerThanSequence=" + std::to_string(expected["newerThanSequence"].get<std::int64_t>()) +
                           "&reqId=3&applicationId=7&providerId=9"),
                  std::string::npos)
            << url;
        // Lets the work of this query finish before the next turn replaces the conversation.
        runUntilIdle();
    }
}

// The check for a known conversation comes before the log line and the request, and its error is
// delivered inside the call rather than through the queue.
TEST_F(TranscriptQueryTest, AConversationWithoutIdFailsAtOnce) {
    // Without a uid, and removed from the store (before and after the removal is saved).
    const std::function<void()> unknown[] = {
        [&] { conversation->setUid(std::nullopt); },
        [&] { DataManager::managedObjectContext()->deleteObject(conversation); },
        [&] {
            DataManager::managedObjectContext()->deleteObject(conversation);
            save();
        },
    };
    for (const auto& makeUnknown : unknown) {
        makeUnknown();
        std::optional<platform::foundation::Error> failure;
        // A completion, even with an empty list, would tell the caller that the query had worked,
        // so it fails the test.
        handler().retrieveNewMessages(conversation, std::nullopt, [](const auto&) { ADD_FAILURE(); },
                                      [&failure](const platform::foundation::Error& error) { failure = error; });
        ASSERT_TRUE(failure.has_value());  // synchronously
        EXPECT_EQ(failure->domain(), "ZEMConversationHandler");
        EXPECT_EQ(failure->code(), 5607);
        EXPECT_EQ(failure->stringValue("Message"), "No Conversation ID for conversation");
        // The loop does not clear the requests, so this covers the earlier turns too.
        EXPECT_TRUE(network->requests.empty());
        EXPECT_FALSE(logs->mentions("Will query messages"));
        // The turn has spoiled or deleted its conversation. The lambdas capture by reference and
        // so act on this new one in the next turn.
        conversation = makeConversation();
    }
}

// A conversation that leaves the store while its query is under way (a reset forgets the consumer,
// a change replaces it) takes nothing from the answer: no message is stored, none is reported, and
// the caller hears that the conversation is unknown.
TEST_F(TranscriptQueryTest, AnAnswerForAConversationThatLeftTheStoreIsNotApplied) {
    // Both ways take the conversation out of the store while the test still holds a pointer to it,
    // so holding the object is no proof that it is still known.
    const std::pair<const char*, std::function<void()>> leaves[] = {
        {"the consumer's store is emptied", [] { DataManager::instance().resetDatabase(nullptr); }},
        {"the conversation is removed", [&] {
             DataManager::managedObjectContext()->deleteObject(conversation);
             save();
         }},
    };
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        network->requests.clear();
        network->sent.clear();
        Outcome outcome;
        ask(outcome);
        ASSERT_EQ(network->requests.size(), 1u);
        // Has to lie between the request and its answer: left earlier, the conversation would be
        // refused at once and no request would exist to answer.
        leave();
        // The event is a usable agent message that would otherwise be stored and reported ACCEPT,
        // which gives the checks for an empty store and no reports their meaning.
        network->answerRequest(0, transcript({textEvent(0, kAgentID, "for the forgotten one")}));
        runUntilIdle();

        EXPECT_EQ(outcome.calls, 1);
        // A missing error shows up as 0 against 5607 instead of reading an empty optional, and the
        // message then tells how many messages were delivered.
        EXPECT_EQ(outcome.error ? outcome.error->code() : 0, 5607)
            << "messages given: " << (outcome.messages ? outcome.messages->size() : 0);
        EXPECT_TRUE(DataManager::instance().getEntities<QVMessageEntity>().empty());
        EXPECT_TRUE(network->sent.empty()) << network->sent.size() << " reports sent";
        conversation = makeConversation();
        save();
        runUntilIdle();
    }
}

// Covers the order of the result, the distribution type, and a repeated answer. The order differs
// from the answer's: sequences 0, 1, 2 come back as 0, 2, 1, because the consumer's message
// follows both agent messages.
TEST_F(TranscriptQueryTest, EventsAreAppliedInAnswerOrderTheLastAsRealTime) {
    const auto outcome = query(transcript({textEvent(0, kAgentID, "one"), textEvent(1, kUserID, "two"),
                                           textEvent(2, kAgentID, "three")}));
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.messages.has_value());
    ASSERT_EQ(outcome.messages->size(), 3u);
    // Agent messages first, then the consumer's, each in answer order.
    EXPECT_EQ((*outcome.messages)[0]->content(), "one");
    EXPECT_EQ((*outcome.messages)[1]->content(), "three");
    EXPECT_EQ((*outcome.messages)[2]->content(), "two");
    EXPECT_EQ((*outcome.messages)[0]->distributionType, Distribution::QUERY);
    EXPECT_EQ((*outcome.messages)[2]->distributionType, Distribution::QUERY);
    // Index 1 is the message of sequence 2, the last event of the answer. Real time follows the
    // place in the answer, not the place in the result.
    EXPECT_EQ((*outcome.messages)[1]->distributionType, Distribution::REALTIME);
    EXPECT_EQ(conversation->lastReceivedSequence(), 2);
    // With a completion the messages are not reported as received.
    EXPECT_EQ(delegate->count("didReceive"), 0u);
    EXPECT_EQ(delegate->count("didSend"), 0u);

    // The same answer again yields nothing new.
    const auto again = query(transcript({textEvent(0, kAgentID, "one"), textEvent(1, kUserID, "two"),
                                         textEvent(2, kAgentID, "three")}));
    // A repeated answer is a success with an empty list, not a failure: the completion still runs.
    ASSERT_TRUE(again.messages.has_value());
    EXPECT_TRUE(again.messages->empty());
    // Counts the store as well, since an empty result alone would not rule out duplicates stored
    // silently.
    EXPECT_EQ(DataManager::instance().getEntities<QVMessageEntity>().size(), 3u);
}

// The first event has a sequence but no event content and is dropped without failing the query.
// The one left is also the last of the answer, so it counts as real time.
TEST_F(TranscriptQueryTest, ASingleEventIsRealTimeAndUnusableEventsAreSkipped) {
    const auto outcome = query(transcript({Json{{"dialogId", kConversationID}, {"sequence", 0}},
                                           textEvent(1, kAgentID, "kept")}));
    ASSERT_TRUE(outcome.messages.has_value());
    ASSERT_EQ(outcome.messages->size(), 1u);
    EXPECT_EQ(outcome.messages->front()->distributionType, Distribution::REALTIME);
    // The refused event is not counted as received: its gap stays open.
    EXPECT_LT(conversation->lastReceivedSequence(), 0);
    // Sequence 1 was accepted but waits here, because the run has to start at 0 and 0 was refused.
    // The next catch-up therefore still asks from the start.
    EXPECT_EQ(conversation->currentlyAcceptedSequences, std::set<std::int64_t>{1});
}

// An empty completion hands the messages to the delegate instead, split by sender: the agent's go
// to didReceive, the consumer's to didSend.
TEST_F(TranscriptQueryTest, WithoutCompletionTheMessagesAreReportedAsReceived) {
    network->requestAnswers[RequestType::queryMessages].push_back(
        transcript({textEvent(1, kAgentID, "hi"), textEvent(2, kUserID, "me")}));
    handler().retrieveNewMessages(conversation, std::nullopt, {}, {});
    runUntilIdle();
    const auto received = delegate->callsOf("didReceive");
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].messages.size(), 1u);
    EXPECT_EQ(received[0].messages[0]->content(), "hi");
    const auto sent = delegate->callsOf("didSend");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messages[0]->content(), "me");
}

// Whether the caller takes the messages (a completion) or not, the agent's newly stored ones are
// reported ACCEPT once, in their order; one already stored is not reported again.
TEST_F(TranscriptQueryTest, TheAgentsNewMessagesAreReportedAcceptedOnceWithOrWithoutCompletion) {
    for (const bool withCompletion : {true, false}) {
        SCOPED_TRACE(withCompletion ? "with completion" : "without completion");
        network->sent.clear();
        // The second turn needs sequences of its own (21 to 23 after 11 to 13), otherwise its
        // events would count as already stored and nothing would be reported.
        const std::int64_t base = withCompletion ? 10 : 20;
        network->requestAnswers[RequestType::queryMessages].push_back(transcript(
            {textEvent(base + 1, kAgentID, "one"), textEvent(base + 2, kUserID, "me"), textEvent(base + 3, kAgentID, "two")}));
        std::function<void(const ZEMConversationHandler::Messages&)> completion;
        // Left empty in the other turn; an empty std::function is how a caller says that it does
        // not take the messages.
        if (withCompletion) completion = [](const ZEMConversationHandler::Messages&) {};
        handler().retrieveNewMessages(conversation, std::nullopt, completion, {});
        runUntilIdle();
        // One report carries both agent messages; it is not one report per message.
        ASSERT_EQ(network->sent.size(), 1u);
        const auto& event = network->sent[0].envelope["body"]["event"];
        EXPECT_EQ(event["status"], "ACCEPT");
        // With base 10 the list is [11, 13]. Sequence 12 is the consumer's own message and is left
        // out.
        EXPECT_EQ(event["sequenceList"], Json::array({base + 1, base + 3}));
        // Answers the report, so it is no longer pending when the same events arrive again.
        network->answerSend(0, FakeNetworkConnection::sequenceAnswer(base + 4));
        runUntilIdle();

        // The same events again (the live copies of a catch-up): nothing new, nothing reported.
        network->sent.clear();
        network->requestAnswers[RequestType::queryMessages].push_back(
            transcript({textEvent(base + 1, kAgentID, "one"), textEvent(base + 3, kAgentID, "two")}));
        handler().retrieveNewMessages(conversation, std::nullopt, completion, {});
        runUntilIdle();
        EXPECT_TRUE(network->sent.empty());
    }
}

// A catch-up asked for while one of the same conversation is under way joins it, also when live
// events moved the conversation's newest sequence meanwhile: the one under way and the stream
// bring everything. A window of a given size is a query of its own.
TEST_F(TranscriptQueryTest, ACatchUpAskedWhileOneIsUnderWayJoinsIt) {
    // One outcome per caller, so the test can tell that the joined query answers both callers.
    Outcome got[2];
    ask(got[0]);
    ASSERT_EQ(network->requests.size(), 1u);
    // Delivers sequences 0 and 1 over the live stream while the first query still waits for its
    // answer.
    for (const std::int64_t sequence : {0, 1}) {
        const OnlineEventDistribution live(Json{{"type", ".zem.ms.OnlineEventDistribution"},
                                                {"kind", "notification"},
                                                {"body", textEvent(sequence, kAgentID, "live " + std::to_string(sequence))}});
        ASSERT_NE(handler().onlineEventDistributionReceived(live), nullptr);
    }
    // The premise of the join: a new query would now start after 1, while the pending one was
    // asked with nothing accepted. The differing start must not lead to a second request.
    ASSERT_EQ(conversation->lastReceivedSequence(), 1);
    ask(got[1]);
    // The given size keeps this one from joining, so the total is two requests for three calls.
    handler().retrieveNewMessages(conversation, 20, [](const ZEMConversationHandler::Messages&) {}, nullptr);
    ASSERT_EQ(network->requests.size(), 2u);
    EXPECT_EQ(network->requests[1].payload["maxQuantity"], 20);

    // Repeats the two live events and adds sequence 2. Only the added one is new to the store.
    network->answerRequest(0, transcript({textEvent(0, kAgentID, "live 0"), textEvent(1, kAgentID, "live 1"),
                                          textEvent(2, kAgentID, "after")}));
    network->answerRequest(1, transcript(Json::array()));
    runUntilIdle();
    // Both callers are called once and get the same list. The events that came over the stream are
    // not handed out again.
    for (const auto& each : got) {
        EXPECT_EQ(each.calls, 1);
        ASSERT_TRUE(each.messages) << (each.error ? each.error->localizedDescription() : "no outcome");
        std::vector<std::string> contents;
        for (const auto& message : *each.messages) contents.push_back(message->content());
        EXPECT_EQ(contents, std::vector<std::string>{"after"});
    }
}

// Covers failures of the transport and answers that arrive but cannot be used; both end in one
// call of the failure callback.
TEST_F(TranscriptQueryTest, FailuresReachTheFailureCallbackOnce) {
    struct Case {
        const char* name;
        DictRequestResults answer;
        long code;
    };
    // The transport's code and domain errors keep their code, as -1001 shows. In the last two
    // cases the request succeeds and the body is missing or holds numbers, which gives 103 as
    // well.
    const Case cases[] = {
        {"transport rejects the answer", FakeNetworkConnection::fail(103), 103},
        {"request failed", FakeNetworkConnection::fail(-1001, "NSURLErrorDomain"), -1001},
        {"answer without body", FakeNetworkConnection::ok(Json{{"kind", "resp"}}), 103},
        {"body is not a list of events", FakeNetworkConnection::ok(Json{{"body", {1, 2}}}), 103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = query(c.answer);
        EXPECT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->code(), c.code);
    }
    // Without a failure callback nothing happens.
    network->requestAnswers[RequestType::queryMessages].push_back(FakeNetworkConnection::fail(103));
    // An empty failure callback has to be tolerated, and the error must not be turned into a
    // completion either.
    handler().retrieveNewMessages(conversation, std::nullopt, [](const auto&) { ADD_FAILURE(); }, {});
    runUntilIdle();
}

// After a query the handler adds a notice to a closed conversation. It depends on the
// conversation's state, close reason and last message date, not on the events in the answer.
TEST_F(TranscriptQueryTest, AClosedConversationGetsItsResolveNotice) {
    struct Case {
        const char* name;
        std::string state;
        std::optional<std::string> reason;
        bool withDate;
        bool notice;
    };
    // The notice needs state CLOSE, a reason of AGENT or CONSUMER, and a date. The last three
    // cases each break one of these conditions.
    const Case cases[] = {
        {"closed by the agent", "CLOSE", std::string("AGENT"), true, true},
        {"closed by the consumer", "CLOSE", std::string("CONSUMER"), true, true},
        {"closed by the system", "CLOSE", std::string("SYSTEM"), true, false},
        {"closed without a date", "CLOSE", std::string("AGENT"), false, false},
        {"open", "OPEN", std::string("AGENT"), true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The notice's uid is built from the handler ID, so a shared ID would let a case find the
        // notice of an earlier one.
        const std::string handlerId = "H-r-" + std::to_string(index);
        conversation = makeConversation("C-r-" + std::to_string(index++), kBrandID, handlerId);
        conversation->setStateRaw(c.state);
        conversation->setCloseReason(c.reason);
        if (c.withDate) conversation->setLastMessageDate(platform::foundation::Date(kNow - 30));
        // An empty transcript is enough to trigger the notice, and it keeps other messages out of
        // the result.
        const auto outcome = query(transcript(Json::array()));
        ASSERT_TRUE(outcome.messages.has_value());
        // The notice is stored but not handed to the completion, so a caller that counts the list
        // does not see it.
        EXPECT_TRUE(outcome.messages->empty());
        const auto notice =
            DataManager::instance().getEntityById<QVMessageEntity>(QVMessageEntity::buildUID(handlerId, -2));
        // Looked up directly by its fixed sequence -2, which lies outside the server's numbering
        // from 0.
        EXPECT_EQ(notice != nullptr, c.notice);
    }
}

}  // namespace
}  // namespace orvanta::testing
