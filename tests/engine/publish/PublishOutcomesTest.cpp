/*
 * Follows a publish from the transport's answer to everything that answer changes: the message's
 * status and sequence, the caller's callbacks, the delegate and the posted SDK errors. Most tests
 * make a conversation and a message, publish, then answer by hand or from a scripted list and
 * drain the queue before looking. The later tests call the handler's error marking,
 * new-conversation answer and urgency methods directly, without a publish. Time comes from a fake
 * clock, which matters wherever a message's age decides between pending and error.
 */
#include "engine/publish/PublishTestSupport.h"
#include "protocol/responses/RequestConversation.h"

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class PublishOutcomesTest : public PublishTest {};

// Every answer and failure of the transport ends the attempt in exactly one outcome.
TEST_F(PublishOutcomesTest, OutcomeTable) {
    // The last three columns are separate channels. A failed attempt reaches its caller even when
    // the message stays pending, while the SDK error and the status callback come only when the
    // message settles: a 408 at 3599 s gives the caller its 408 and nothing to the other two.
    struct Case {
        const char* name;
        DictRequestResults answer;
        double secondsBeforeAnswer;  // the clock moves while the publish is on its way
        Status after;
        std::optional<std::int64_t> sequence;
        std::optional<long> failureCode;
        std::size_t sdkErrors;
        std::size_t statusCallbacks;
    };
    // A 408 is judged by the message's age when the answer comes. With the clock at kNow + 3600
    // the message may still be tried later and stays pending; at kNow + 3601 it is past the limit
    // and ends in error. The limit itself still counts as in time.
    const Case cases[] = {
        {"sequence 7", FakeNetworkConnection::sequenceAnswer(7), 0, Status::distributed, 7, std::nullopt, 0, 1},
        {"sequence 0", FakeNetworkConnection::sequenceAnswer(0), 0, Status::distributed, 0, std::nullopt, 0, 1},
        // An answer without a usable sequence is a failed publish: error with its mark, never
        // left sending until the next start.
        {"no body", FakeNetworkConnection::ok(nlohmann::json::object()), 0, Status::error, std::nullopt, 500, 1, 1},
        {"body without sequence", FakeNetworkConnection::ok({{"body", nlohmann::json::object()}}), 0, Status::error,
         std::nullopt, 500, 1, 1},
        {"sequence -7", FakeNetworkConnection::ok({{"body", {{"sequence", -7}}}}), 0, Status::error, std::nullopt, 500,
         1, 1},
        {"408 one second before the deadline", FakeNetworkConnection::fail(408), 3599, Status::pending, std::nullopt,
         408, 0, 0},
        {"408 at the deadline", FakeNetworkConnection::fail(408), 3600, Status::pending, std::nullopt, 408, 0, 0},
        {"408 one second after the deadline", FakeNetworkConnection::fail(408), 3601, Status::error, std::nullopt, 408,
         1, 1},
        {"103 invalid response", FakeNetworkConnection::fail(103), 0, Status::error, std::nullopt, 103, 1, 1},
        {"HTTP client error", FakeNetworkConnection::fail(-1001, "NSURLErrorDomain"), 0, Status::error, std::nullopt,
         -1001, 1, 1},
        // The library's own stop (its last object went) is nobody's refusal: the text stays
        // pending for a later session or start, and nobody is told it failed.
        {"cancelled by the library's stop", FakeNetworkConnection::fail(-999, "NSURLErrorDomain"), 0, Status::pending,
         std::nullopt, -999, 0, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have moved the clock by up to 3601 s, so it goes back before the new
        // message takes its time.
        clock->set(kNow);
        // The increment comes after the id is taken, so index is then the number of publishes so
        // far: the first case has id 0 and expects one send. A conversation of its own keeps a
        // case clear of the earlier ones.
        const std::string id = std::to_string(index++);
        auto conversation = makeConversation("C-" + id, kBrandID, "H-" + id);
        auto message = makeMessage(conversation, "text");
        message->maskedContent = "masked";
        sdkErrors->received.clear();
        delegate->calls.clear();

        auto outcome = publish(conversation, message);
        ASSERT_EQ(network->sent.size(), static_cast<std::size_t>(index));
        // The clock moves after the event has left and before its answer. Moving it earlier would
        // make the message too old to be sent at all in the 3601 case.
        clock->set(kNow + c.secondsBeforeAnswer);
        ASSERT_TRUE(network->answerSend(network->sent.size() - 1, c.answer));
        runUntilIdle();

        EXPECT_EQ(outcome->total(), 1);
        EXPECT_EQ(message->status(), c.after);
        EXPECT_EQ(message->sequence(), c.sequence);
        if (c.failureCode) {
            ASSERT_EQ(outcome->failures.size(), 1u);
            EXPECT_EQ(outcome->failures[0].code(), *c.failureCode);
        }
        EXPECT_EQ(sdkErrors->received.size(), c.sdkErrors);
        EXPECT_EQ(delegate->count("messagesStatusDidChange"), c.statusCallbacks);
        // Only a message the back end took gives up the masked text a resend would need.
        EXPECT_EQ(message->maskedContent.has_value(), !c.sequence.has_value());
    }
}

TEST_F(PublishOutcomesTest, PendingAfterAFailureIsPublishedAgainByTheNextPendingRun) {
    auto conversation = makeConversation();
    auto message = makeMessage(conversation, "text");
    // Scripted answers are used up in order, one for each send: the first run meets the 408, the
    // second gets sequence 12.
    network->sendAnswers.push_back(FakeNetworkConnection::fail(408));
    network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(12));

    handler().sendPendingMessages(conversation);
    handler().sendPendingMessages(conversation);  // outstanding: not published twice
    EXPECT_EQ(network->sent.size(), 1u);
    runUntilIdle();
    EXPECT_EQ(message->status(), Status::pending);
    // Leaving the set is what lets the next run take the message again; pending status alone would
    // not do, as the doubled call above shows.
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(message), 0u);

    handler().sendPendingMessages(conversation);
    runUntilIdle();
    EXPECT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(message->status(), Status::distributed);
    EXPECT_EQ(message->sequence(), 12);
}

TEST_F(PublishOutcomesTest, AMessageOnItsWayIsNotPublishedAgainByAPendingRun) {
    // Sent from the screen, then the subscription's pending run comes before the answer.
    auto conversation = makeConversation();
    auto message = makeMessage(conversation, "text");
    auto outcome = publish(conversation, message);
    handler().sendPendingMessages(conversation);
    EXPECT_EQ(network->sent.size(), 1u);
    ASSERT_TRUE(network->answerSend(0, FakeNetworkConnection::sequenceAnswer(5)));
    runUntilIdle();
    EXPECT_EQ(outcome->completions, 1);
    // The direct publish put the message in the same set that the pending run consults, so both
    // ways of sending share one guard against duplicates.
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(message), 0u);
    handler().sendPendingMessages(conversation);  // distributed now: nothing to send
    EXPECT_EQ(network->sent.size(), 1u);
}

TEST_F(PublishOutcomesTest, AnOvertakingReadReportIsNotUndone) {
    auto conversation = makeConversation();
    auto message = makeMessage(conversation, "text");
    auto outcome = publish(conversation, message);
    // The status moves ahead while the publish is still unanswered. The answer then adds sequence
    // 5 and completes the caller, but must not pull accepted back to distributed.
    message->setStatus(Status::accepted);
    ASSERT_TRUE(network->answerSend(0, FakeNetworkConnection::sequenceAnswer(5)));
    runUntilIdle();
    EXPECT_EQ(message->status(), Status::accepted);
    EXPECT_EQ(message->sequence(), 5);
    EXPECT_EQ(outcome->completions, 1);
}

TEST_F(PublishOutcomesTest, WithoutDelegateTheStoreStillChangesAndTheCallerHears) {
    handler().delegate.reset();
    auto conversation = makeConversation();
    auto sent = makeMessage(conversation, "one");
    auto failed = makeMessage(conversation, "two");
    // The second text leaves only after the first is answered, so the sequence goes to "one" and
    // the 103 to "two".
    network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(1));
    network->sendAnswers.push_back(FakeNetworkConnection::fail(103));
    auto first = publish(conversation, sent);
    auto second = publish(conversation, failed);
    runUntilIdle();
    EXPECT_EQ(sent->status(), Status::distributed);
    EXPECT_EQ(first->completions, 1);
    EXPECT_EQ(failed->status(), Status::error);
    EXPECT_EQ(second->failures.size(), 1u);
    EXPECT_EQ(sdkErrors->received.size(), 1u);
    EXPECT_TRUE(delegate->calls.empty());
}

// MARK: - Error marking

TEST_F(PublishOutcomesTest, FailedMessageGetsAUidNoOtherMessageHas) {
    auto conversation = makeConversation();
    auto received = makeMessage(conversation, "agent", Type::remoteUser, kNow - 60, 7);
    conversation->acceptSequence(7);
    auto first = makeMessage(conversation, "one");
    auto second = makeMessage(conversation, "two");
    // Only first has an event id, so the marking is tried both with and without one.
    first->setEventId(std::string("E-1"));

    handler().markMessageAsError(conversation, first);
    handler().markMessageAsError(conversation, second);
    ASSERT_TRUE(first->uid().has_value());
    ASSERT_TRUE(second->uid().has_value());
    EXPECT_NE(first->uid(), received->uid());
    EXPECT_NE(first->uid(), second->uid());
    for (const auto& message : {first, second}) {
        // The uid has the usual form, handler id and backslash, but its last part must not read as
        // a sequence or as a local message type. Otherwise a failed text could pass for a message
        // numbered by the back end, such as received with its 7.
        EXPECT_EQ(message->uid()->rfind(std::string(kHandlerID) + "\\", 0), 0u);
        EXPECT_FALSE(message->sequence().has_value()) << *message->uid();
        EXPECT_FALSE(message->getLocalMessageType().has_value()) << *message->uid();
        EXPECT_EQ(message->status(), Status::error);
    }
    // Marking again keeps the uid; a distributed message is not renamed.
    const auto uid = first->uid();
    handler().markMessageAsError(conversation, first);
    EXPECT_EQ(first->uid(), uid);
    // Distributed is a state the marking must leave alone: neither the uid ending in 7 nor the
    // status may change.
    received->setStatus(Status::distributed);
    handler().markMessageAsError(conversation, received);
    EXPECT_EQ(received->uid(), std::string(kHandlerID) + "\\7");
    EXPECT_EQ(received->status(), Status::distributed);

    // Ordered by time as before.
    const auto sorted = conversation->sortedMessages();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0], received);
}

TEST_F(PublishOutcomesTest, ErrorTimestampMovesBeforeTheLastMessageOfAClosedConversation) {
    const double tenOClock = kNow - 2 * 3600;
    struct Case {
        const char* name;
        const char* state;
        double timestamp;
        double expected;
    };
    // Times are relative to the conversation's last message. In a closed conversation a text 300 s
    // after it moves to one second before it, and so does one at the same time; one 1800 s before
    // it is already in place. An open conversation moves nothing.
    const Case cases[] = {
        {"closed, later", "CLOSE", tenOClock + 300, tenOClock - 1},
        {"closed, same time", "CLOSE", tenOClock, tenOClock - 1},
        {"closed, earlier", "CLOSE", tenOClock - 1800, tenOClock - 1800},
        {"open, later", "OPEN", tenOClock + 300, tenOClock + 300},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(index++);
        auto conversation = makeConversation("C-" + id, kBrandID, "H-" + id);
        auto message = makeMessage(conversation, "text", Type::user, c.timestamp);
        conversation->setStateRaw(std::string(c.state));
        conversation->setLastMessageDate(Date(tenOClock));
        handler().markMessageAsError(conversation, message);
        EXPECT_EQ(message->timestamp(), Date(c.expected));
    }
    // A message the status rules keep out of error keeps its time.
    auto conversation = makeConversation("C-read", kBrandID, "H-read");
    auto read = makeMessage(conversation, "text", Type::user, tenOClock + 300);
    // Closed and 300 s late, this message would be moved if it could become an error. The time may
    // change only together with the status.
    read->setStatus(Status::read);
    conversation->setStateRaw(std::string("CLOSE"));
    conversation->setLastMessageDate(Date(tenOClock));
    handler().markMessageAsError(conversation, read);
    EXPECT_EQ(read->timestamp(), Date(tenOClock + 300));
}

TEST_F(PublishOutcomesTest, MessageTextStaysOutOfLogs) {
    auto conversation = makeConversation();
    auto plain = makeMessage(conversation, "secret-AAA");
    auto masked = makeMessage(conversation, "shown-CCC", Type::userMasked);
    masked->maskedContent = "masked-BBB";
    // A standing answer serves every send, so both texts go through the logging of a refused
    // publish.
    network->standingSendAnswer = FakeNetworkConnection::fail(103);
    publish(conversation, plain);
    publish(conversation, masked);
    // Two hours old, this one is past the send limit and takes the time-out path to error, whose
    // log lines are checked as well.
    auto late = makeMessage(conversation, "secret-DDD", Type::user, kNow - 7200);
    publish(conversation, late);
    runUntilIdle();
    ASSERT_EQ(plain->status(), Status::error);
    ASSERT_EQ(late->status(), Status::error);
    for (const auto& record : logs->records()) {
        // The masked text is barred at every level, the other texts only from INFO upwards, so
        // lower levels may still show them.
        EXPECT_EQ(record.text.find("BBB"), std::string::npos) << record.text;
        if (record.level >= LogLevel::INFO) {
            for (const char* text : {"AAA", "CCC", "DDD"}) {
                EXPECT_EQ(record.text.find(text), std::string::npos) << record.text;
            }
        }
    }
}

// MARK: - Answers to new-conversation requests, urgency

TEST_F(PublishOutcomesTest, NewConversationAnswer) {
    auto conversation = makeConversation(std::nullopt);
    std::vector<std::string> order;
    // The parsed answer is handed in directly, so everything happens inside the call and no queue
    // has to be drained before the checks.
    handler().handleRequestNewConversationResponse(
        RequestConversation(nlohmann::json{{"body", {{"conversationId", "C7"}}}}), conversation,
        [&] {
            order.push_back("completion");
            // The caller's completion runs before the delegate hears of the new conversation, so
            // the count is still 0 here and 1 after the call.
            EXPECT_EQ(delegate->count("conversationInitializedOnZEM"), 0u);
        },
        [&](const Error&) { order.push_back("failure"); });
    EXPECT_EQ(order, std::vector<std::string>{"completion"});
    EXPECT_EQ(delegate->count("conversationInitializedOnZEM"), 1u);
    EXPECT_EQ(conversation->uid(), "C7");
    EXPECT_EQ(conversation->stateRaw(), "OPEN");

    // An answer without an id must leave the conversation as it was, with no uid and still
    // CREATED. The delegate's count stays at the 1 from the first half.
    auto other = makeConversation(std::nullopt, kBrandID, "H-other");
    std::optional<Error> failure;
    handler().handleRequestNewConversationResponse(
        RequestConversation(nlohmann::json{{"body", nlohmann::json::object()}}), other,
        [] { ADD_FAILURE() << "completion"; }, [&](const Error& error) { failure = error; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->domain(), "ZEMManager");
    EXPECT_EQ(failure->code(), 402);
    EXPECT_EQ(failure->stringValue("Message"), "Cannot parse conversation id: nil");
    EXPECT_FALSE(other->uid().has_value());
    EXPECT_EQ(other->stateRaw(), "CREATED");
    EXPECT_EQ(delegate->count("conversationInitializedOnZEM"), 1u);
}

TEST_F(PublishOutcomesTest, UrgentResponseNeedsAConversationId) {
    auto local = makeConversation(std::nullopt);
    // False means no request was made: without a back-end id there is nothing to address, so the
    // call ends with a log line.
    EXPECT_FALSE(handler().requestUrgentResponse(local, true));
    EXPECT_TRUE(logs->has(LogLevel::ERROR, "Conversation ID is nil!"));
    EXPECT_TRUE(network->requests.empty());

    auto conversation = makeConversation("C2", kBrandID, "H-2");
    // True says only that the request was made. Its failure, 101 here, comes later through the
    // delegate.
    EXPECT_TRUE(handler().requestUrgentResponse(conversation, false));
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Dismiss Urgent Response"));
    const auto requests = network->requestsOf(RequestType::UPDATE_CONVERSATION_FIELD);
    ASSERT_EQ(requests.size(), 1u);
    // Passing false asks for normal urgency, so taking an urgent request back is an update of the
    // same field.
    EXPECT_NE(requests[0]->payload.dump().find("\"NORMAL\""), std::string::npos);
    runUntilIdle();
    ASSERT_EQ(delegate->count("urgentRequestDidFail"), 1u);
    EXPECT_EQ(delegate->callsOf("urgentRequestDidFail")[0].error->code(), 101);
}

}  // namespace
}  // namespace orvanta::testing
