// The history fetch: which conversations are queried, two at a time, the progress and the end
// reported to the delegate, and the retries of a query that keeps failing.

#include "engine/manager/ManagerFixture.h"

#include "engine/history/QueryConversationsHistoryOperation.h"
#include "engine/history/QueryMessagesOperation.h"
#include "facade/MessagingConfig.h"
#include "platform/operation/OperationQueue.h"
#include "protocol/ConversationDetails.h"

#include <set>

namespace orvanta::testing {
namespace {

// The fetch runs as operations that hop between threads, so the tests never count on a fixed
// moment: they run the queues until a condition holds, and answer the held requests by hand where
// the order matters.
class HistoryFetchTest : public ManagerTest {
protected:
    static constexpr const char* kAgentID = "A1";

    void SetUp() override {
        ManagerTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the user would be made on a fixture that is not ready.
        if (HasFatalFailure()) return;
        makeUser(kAgentID, QVUserEntity::UserType::Agent);
    }

    // The transcript query the handler's history fetch gives its operations: the manager's.
    static QueryMessagesOperation::MessagesQuery managerQuery() {
        return [](const auto& conversation, auto completion, auto failure) {
            ZEMManager::instance().retrieveNewMessages(conversation, std::move(completion), std::move(failure));
        };
    }

    // Stored conversations C1..Cn of the brand, oldest first.
    void storeConversations(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string id = "C" + std::to_string(i);
            conversations[id] = makeConversation(id, kBrandID, "H" + std::to_string(i));
        }
        // The fetch is given ids and finds the conversations through the store, so they are saved
        // before a test starts it.
        save();
    }

    // An id need not belong to a stored conversation; the tests for unknown ids rely on that.
    static std::vector<ConversationDetails> details(const std::vector<std::string>& ids) {
        std::vector<ConversationDetails> out;
        for (const auto& id : ids) out.emplace_back(id);
        return out;
    }

    // Keeps the order of the requests and any repeats, so it can show that a conversation was
    // queried twice. A request without an id gives an empty string, which matches no expected
    // list.
    std::vector<std::string> queriedIds() const {
        std::vector<std::string> out;
        for (const auto* request : network->requestsOf(RequestType::queryMessages)) {
            out.push_back(request->payload.value("dialogId", std::string()));
        }
        return out;
    }

    // For queries that run side by side, where either may be sent first. A set hides repeats, so a
    // test that cares about them must also check the count.
    std::set<std::string> queriedSet() const {
        const auto ids = queriedIds();
        return {ids.begin(), ids.end()};
    }

    std::size_t queryCount() const { return network->requestsOf(RequestType::queryMessages).size(); }

    // The index of the query request of the conversation.
    std::size_t requestIndexOf(const std::string& id) const {
        // The index runs over requests of every type, because that is the list answerRequest takes
        // its position from. When a conversation was queried more than once, the first query is
        // returned.
        for (std::size_t i = 0; i < network->requests.size(); ++i) {
            const auto& request = network->requests[i];
            if (request.type == RequestType::queryMessages && request.payload.value("dialogId", "") == id) return i;
        }
        ADD_FAILURE() << "no query for " << id;
        // ADD_FAILURE marks the test as failed but does not leave the function, so a value is
        // still needed here.
        return 0;
    }

    std::vector<std::string> progress() const {
        std::vector<std::string> out;
        for (const auto& call : forwarded->callsOf("retrieveHistoryQueryMessagesDidProgress")) {
            // Cast to whole numbers first, so that a report reads as "1/3" whatever numeric type
            // the call holds.
            out.push_back(std::to_string(static_cast<int>(call.completed)) + "/" +
                          std::to_string(static_cast<int>(call.total)));
        }
        return out;
    }

    // A fetch reports its start with the flag false and its end with the flag true. Both carry the
    // number of conversations in the window, and the end also carries the messages.
    std::vector<RecordingDelegate::Call> states() const {
        return forwarded->callsOf("retrieveHistoryQueryMessagesStateDidChange");
    }

    // Looks through every report recorded so far, so a test that runs several fetches must clear
    // the calls between them, or the end of an earlier fetch would count for the next one.
    bool finished() const {
        for (const auto& call : states())
            if (call.flag) return true;
        return false;
    }

    std::map<std::string, std::shared_ptr<QVConversationEntity>> conversations;
};

TEST_F(HistoryFetchTest, NewestThreeOfFiveAreQueriedTwoAtATime) {
    storeConversations(5);
    handler().fetchHistoryQueryMessages(details({"C1", "C2", "C3", "C4", "C5"}), kBrandID);
    EXPECT_TRUE(handler().isFetchingHistoryQueryMessages());

    ASSERT_TRUE(runUntil([&] { return queryCount() == 2; }));
    // Reaching two queries does not prove the limit. Running on until idle gives a third one the
    // time to go out if nothing held it back.
    runUntilIdle();
    EXPECT_EQ(queriedSet(), (std::set<std::string>{"C3", "C4"}));
    ASSERT_EQ(states().size(), 1u);
    EXPECT_FALSE(states()[0].flag);
    EXPECT_EQ(states()[0].count, 3);

    // Answering C4 before C3 frees one of the two places, which C5 takes, and also fixes the order
    // in which the messages are reported at the end.
    network->answerRequest(requestIndexOf("C4"), transcript(Json::array({textEvent("C4", 1, "four")})));
    ASSERT_TRUE(runUntil([&] { return queryCount() == 3; }));
    EXPECT_EQ(queriedIds().back(), "C5");
    EXPECT_EQ(progress(), std::vector<std::string>{"1/3"});

    network->answerRequest(requestIndexOf("C3"), transcript(Json::array({textEvent("C3", 1, "three")})));
    // C5 has nothing new. It still counts as done and brings the progress to 3/3, but adds no
    // message, so three conversations end with two messages.
    network->answerRequest(requestIndexOf("C5"), transcript(Json::array()));
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    EXPECT_EQ(progress(), (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    const auto end = states().back();
    EXPECT_EQ(end.count, 3);
    ASSERT_EQ(end.messages.size(), 2u);
    // In the order the queries finished.
    EXPECT_EQ(end.messages[0]->content(), "four");
    EXPECT_EQ(end.messages[1]->content(), "three");
    EXPECT_FALSE(handler().isFetchingHistoryQueryMessages());
    EXPECT_EQ(queryCount(), 3u);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Finished fetching query history!, with 2 new messges"));
}

// The first subscription answer starts the history fetch, and the session then catches up on the
// shown conversation: one request, whether the fetch's query comes while the catch-up is under way
// or (its operations hop through other threads) only after it was answered. A catch-up that failed
// leaves the fetch to ask on its own.
TEST_F(HistoryFetchTest, TheSessionsCatchUpAndTheHistoryQueryOfAConversationAreOneRequest) {
    enum class Order { fetchAsksWhileUnderWay, fetchAsksAfterTheAnswer, fetchAsksAfterAFailure };
    struct Case {
        const char* name;
        Order order;
        // All the queries the back end sees for the conversation, from the catch-up and the fetch
        // together.
        std::size_t requests;
    };
    const Case cases[] = {
        {"the fetch asks while the catch-up is under way", Order::fetchAsksWhileUnderWay, 1},
        {"the fetch asks after the catch-up was answered", Order::fetchAsksAfterTheAnswer, 1},
        {"the fetch asks after the catch-up failed", Order::fetchAsksAfterAFailure, 2},
    };
    storeConversations(3);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a conversation of its own, C1 to C3, so an answer or message left from one
        // case cannot satisfy the next.
        const std::string id = "C" + std::to_string(++index);
        network->requests.clear();
        forwarded->calls.clear();
        const auto caughtUp = transcript(Json::array({textEvent(id, 1, "while away " + id)}));
        // Takes the message texts or the word "failed", so that one comparison shows both what the
        // session heard and that it heard it once.
        std::vector<std::string> sessionGot;
        const auto catchUp = [&] {
            handler().retrieveNewMessages(
                conversations[id], std::nullopt,
                [&](const ZEMManager::Messages& messages) {
                    for (const auto& message : messages) sessionGot.push_back(message->content());
                },
                [&](const Error&) { sessionGot.push_back("failed"); });
        };

        handler().fetchHistoryQueryMessages(details({id}), kBrandID);
        if (c.order == Order::fetchAsksWhileUnderWay) {
            ASSERT_TRUE(runUntil([&] { return queryCount() == 1; }));
            // The fetch's query is already on its way here, so the catch-up has to join it: no
            // second request goes out, and the one answer serves both.
            catchUp();
            network->answerRequest(0, caughtUp);
        } else {
            // Answered on the main queue before the fetch's operation gets there.
            catchUp();
            // The queues have not been run yet, so this one request is the catch-up's, sent within
            // its own call, and the fetch has still to ask.
            ASSERT_EQ(queryCount(), 1u);
            network->answerRequest(0, c.order == Order::fetchAsksAfterTheAnswer ? caughtUp
                                                                                 : FakeNetworkConnection::fail(103));
            // After a failure this answers the query the fetch makes by itself. After a good
            // answer it is there for a query that ought not to come: that one would be answered
            // and counted instead of hanging.
            network->standingRequestAnswers.insert_or_assign(RequestType::queryMessages, caughtUp);
        }
        // Stops at one query too many as well, so that a wrong case fails at once with the ids
        // printed and does not wait out the time limit.
        ASSERT_TRUE(runUntil([&] { return finished() || queryCount() > c.requests; }))
            << ::testing::PrintToString(queriedIds());
        network->standingRequestAnswers.erase(RequestType::queryMessages);
        EXPECT_EQ(queriedIds(), std::vector<std::string>(c.requests, id));
        ASSERT_TRUE(finished());
        // The fetch reports the messages of the one answer, as the session heard them.
        const auto end = states().back();
        ASSERT_EQ(end.messages.size(), 1u);
        EXPECT_EQ(end.messages[0]->content(), "while away " + id);
        // After a failure the two part ways: the session hears only "failed", while the fetch gets
        // the message through its own second request.
        EXPECT_EQ(sessionGot, std::vector<std::string>{c.order == Order::fetchAsksAfterAFailure ? "failed"
                                                                                                : "while away " + id});
        EXPECT_FALSE(handler().isFetchingHistoryQueryMessages());
        runUntilIdle();
    }

    // Once the fetch is over, a later ask (pull to refresh) goes to the back end again.
    network->requests.clear();
    network->standingRequestAnswers.insert_or_assign(RequestType::queryMessages, transcript(Json::array()));
    // C2 was answered during its fetch above. A new request for it shows that such an answer is
    // shared only while the fetch lasts and does not hide later messages.
    handler().retrieveNewMessages(conversations["C2"], std::nullopt, [](const ZEMManager::Messages&) {}, nullptr);
    runUntilIdle();
    EXPECT_EQ(queriedIds(), std::vector<std::string>{"C2"});
}

TEST_F(HistoryFetchTest, WindowOfConversationsFollowsTheSetting) {
    storeConversations(5);
    // Every query is answered at once with no messages, so each fetch runs to its end and only the
    // choice of conversations matters.
    network->standingRequestAnswers.insert_or_assign(RequestType::queryMessages, transcript(Json::array()));
    struct Case {
        std::vector<std::string> details;
        // With five conversations a setting of 2 gives the newest three, C3 to C5. A setting of 0
        // lifts the limit, and one of 10 is more than there is, so both give all five.
        std::uint64_t setting;
        std::set<std::string> queried;
    } cases[] = {
        {{"C1", "C2", "C3", "C4", "C5"}, 2, {"C3", "C4", "C5"}},
        {{"C1", "C2", "C3", "C4", "C5"}, 0, {"C1", "C2", "C3", "C4", "C5"}},
        {{"C1", "C2", "C3", "C4", "C5"}, 10, {"C1", "C2", "C3", "C4", "C5"}},
        {{"C2"}, 2, {"C2"}},
        // Not stored: neither queried nor counted.
        {{"C1", "C-UNKNOWN", "C5"}, 2, {"C1", "C5"}},
    };
    for (const auto& c : cases) {
        // Packs both inputs into one number for the trace: five ids with a setting of 2 read as
        // 502, one id as 102.
        SCOPED_TRACE(c.details.size() * 100 + c.setting);
        MessagingConfig::shared().maxPreviousConversationToPresent = c.setting;
        network->requests.clear();
        forwarded->calls.clear();
        handler().fetchHistoryQueryMessages(details(c.details), kBrandID);
        ASSERT_TRUE(runUntil([&] { return finished(); }));
        EXPECT_EQ(queriedSet(), c.queried);
        EXPECT_EQ(states().back().count, static_cast<int>(c.queried.size()));
    }
}

TEST_F(HistoryFetchTest, NoConversationsReportsZeroProgressAndEndsAtOnce) {
    handler().fetchHistoryQueryMessages({}, kBrandID);
    // Checked before the queues are run, so the zero progress must be reported within the call
    // itself.
    EXPECT_EQ(progress(), std::vector<std::string>{"0/0"});
    runUntilIdle();
    // Only the end is reported, with no start before it. The fetch is never marked as running on
    // this path and no operation queue is made, as the checks below confirm.
    ASSERT_EQ(states().size(), 1u);
    EXPECT_TRUE(states()[0].flag);
    EXPECT_EQ(states()[0].count, 0);
    EXPECT_TRUE(states()[0].messages.empty());
    EXPECT_FALSE(handler().isFetchingHistoryQueryMessages());
    EXPECT_FALSE(handler().hasOperationsQueue());
    EXPECT_FALSE(logs->hasPrefix(LogLevel::DEBUG, "Changed isFetchingHistoryQueryMessages to: true"));
}

TEST_F(HistoryFetchTest, DetailsWithoutStoredConversationsStillRunAndEnd) {
    handler().fetchHistoryQueryMessages(details({"C-UNKNOWN"}), kBrandID);
    EXPECT_TRUE(handler().isFetchingHistoryQueryMessages());
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    // A list that is not empty takes the full path even when none of its ids is stored: start and
    // end are both reported, each with a count of 0. Unlike the empty list, it reports no
    // progress.
    ASSERT_EQ(states().size(), 2u);
    EXPECT_FALSE(states()[0].flag);
    EXPECT_EQ(states()[0].count, 0);
    EXPECT_EQ(states()[1].count, 0);
    EXPECT_TRUE(progress().empty());
    EXPECT_FALSE(handler().isFetchingHistoryQueryMessages());
    EXPECT_EQ(queryCount(), 0u);
}

TEST_F(HistoryFetchTest, QueryThatKeepsFailingRetriesOnItsScheduleThenCountsAsEmpty) {
    storeConversations(1);
    // A standing answer is not used up, so every retry fails in the same way as the first query.
    network->standingRequestAnswers.insert_or_assign(RequestType::queryMessages, FakeNetworkConnection::fail(103));
    handler().fetchHistoryQueryMessages(details({"C1"}), kBrandID);
    ASSERT_TRUE(runUntil([&] { return queryCount() == 1; }));
    runUntilIdle();
    // The retry times are measured from here, after the first query was sent and had failed. The
    // clock is the fixture's and moves only with advance, so the times can be checked exactly.
    const double start = clock->now();

    // Queries at 0, 5, 15, 35 and 75 s, each one exactly on time.
    for (double at : {5.0, 15.0, 35.0, 75.0}) {
        SCOPED_TRACE(at);
        const auto before = queryCount();
        // Goes to a millisecond before the time, where no query may come yet, and then takes that
        // last millisecond, which must bring exactly one. For the retry at 15 s that means
        // stopping at 14.999 s. The gaps double each time: 5, 10, 20 and 40 s.
        advance(start + at - clock->now() - 0.001);
        EXPECT_EQ(queryCount(), before);
        advance(0.001);
        EXPECT_EQ(queryCount(), before + 1);
    }
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Max number of query messages retries stopped with reason: "
                                          "MAX_INTERVAL_TIME_REACHED"));
    // Four and not five, because the query at 0 s is made by the operation itself and not by the
    // timer.
    EXPECT_EQ(logs->count(LogLevel::INFO, "Retry query messages timer fired! numberOfAttempts: "), 4u);
    // The fetch ends all the same: the query that gave up counts as one with no message.
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    EXPECT_EQ(progress(), std::vector<std::string>{"1/1"});
    EXPECT_EQ(states().back().count, 1);
    EXPECT_TRUE(states().back().messages.empty());
    EXPECT_FALSE(handler().isFetchingHistoryQueryMessages());

    // Another doubling would put the next query 80 s after the last one. With 600 s gone and the
    // count still at five, no timer is left running.
    advance(600.0);
    EXPECT_EQ(queryCount(), 5u);
}

TEST_F(HistoryFetchTest, QueryThatFailsTwiceThenSucceedsReportsOnce) {
    storeConversations(1);
    // Queued answers are used up in order, one for each query: the two failures go to the queries
    // at 0 and 5 s, and the text to the one at 15 s.
    network->requestAnswers[RequestType::queryMessages] = {FakeNetworkConnection::fail(103),
                                                           FakeNetworkConnection::fail(103),
                                                           transcript(Json::array({textEvent("C1", 1, "late")}))};
    std::vector<std::size_t> reports;
    auto query = std::make_shared<QueryMessagesOperation>(conversations["C1"], managerQuery(), [&](const ZEMManager::Messages& messages) {
        // One entry for each completion, holding its number of messages. The single 1 expected
        // below thus means one report with one message, and none for the two failures.
        reports.push_back(messages.size());
    });
    auto queue = platform::operation::OperationQueue::create();
    queue->addOperation(query);
    ASSERT_TRUE(runUntil([&] { return queryCount() == 1; }));
    runUntilIdle();
    advance(5.0);
    EXPECT_EQ(queryCount(), 2u);
    advance(10.0);
    EXPECT_EQ(queryCount(), 3u);
    EXPECT_EQ(reports, std::vector<std::size_t>{1});
    ASSERT_TRUE(runUntil([&] { return query->isFinished(); }));
    // Once a query has succeeded the operation must hold no timer, or a retry could still fire
    // after it has finished.
    EXPECT_EQ(query->retryTimer(), nullptr);
}

TEST_F(HistoryFetchTest, ConversationWithoutBackEndIdIsRetriedOnTheMainQueueAndGivesUp) {
    // Without a back-end id the query fails before any request is made, so the network stays
    // untouched and only the log shows the attempts.
    auto local = makeConversation(std::nullopt, kBrandID, "H-LOCAL");
    save();
    std::vector<std::size_t> reports;
    auto query = std::make_shared<QueryMessagesOperation>(local, managerQuery(), [&](const ZEMManager::Messages& messages) {
        reports.push_back(messages.size());
    });
    auto queue = platform::operation::OperationQueue::create();
    queue->addOperation(query);
    ASSERT_TRUE(runUntil([&] { return logs->hasPrefix(LogLevel::DEBUG, "QueryMessagesOperation failed with error: "); }));
    // One step covers the whole schedule: the retries at 5, 15, 35 and 75 s and the first attempt
    // make the five failures counted below. The operation then gives up and reports once, with no
    // messages.
    advance(75.0);
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "QueryMessagesOperation failed with error: "), 5u);
    EXPECT_EQ(reports, std::vector<std::size_t>{0});
    EXPECT_TRUE(query->isFinished());
    EXPECT_EQ(queryCount(), 0u);
}

TEST_F(HistoryFetchTest, CancelledOperationsMakeNoQueryAndReportNothing) {
    storeConversations(2);
    bool completed = false;
    auto history = std::make_shared<QueryConversationsHistoryOperation>(
        std::vector<std::shared_ptr<QVConversationEntity>>{conversations["C1"], conversations["C2"]}, managerQuery(),
        nullptr, nullptr,
        [&](const ZEMManager::Messages&) { completed = true; });
    // Cancelled before it is queued, so it never gets to do any work. It must still reach its
    // finished state, but without calling its completion.
    history->cancel();
    auto queue = platform::operation::OperationQueue::create();
    queue->addOperation(history);
    runUntilIdle();
    ASSERT_TRUE(runUntil([&] { return history->isFinished(); }));
    EXPECT_EQ(queryCount(), 0u);
    EXPECT_FALSE(completed);

    auto query = std::make_shared<QueryMessagesOperation>(conversations["C1"], managerQuery(), [&](const ZEMManager::Messages&) {
        completed = true;
    });
    query->cancel();
    queue->addOperation(query);
    // This line is logged when the queue tries to start the operation, so waiting for it makes
    // sure that the start was really attempted before the query count is checked.
    ASSERT_TRUE(runUntil([&] { return logs->has(LogLevel::DEBUG, "QueryMessagesOperation can't start because its already cancelled"); }));
    ASSERT_TRUE(runUntil([&] { return query->isFinished(); }));
    EXPECT_EQ(queryCount(), 0u);
    EXPECT_FALSE(completed);
}

TEST_F(HistoryFetchTest, AQueryCancelledWhileInFlightDropsItsCompletion) {
    storeConversations(1);
    bool completed = false;
    auto query = std::make_shared<QueryMessagesOperation>(conversations["C1"], managerQuery(), [&](const ZEMManager::Messages&) {
        completed = true;
    });
    auto queue = platform::operation::OperationQueue::create();
    queue->addOperation(query);
    ASSERT_TRUE(runUntil([&] { return queryCount() == 1; }));  // held until answered
    // The cancel comes after the request went out and does not take it back, so the answer below
    // still arrives at a cancelled operation.
    query->cancel();
    network->answerRequest(requestIndexOf("C1"), transcript(Json::array({textEvent("C1", 1, "late")})));
    // The late answer lets the operation finish, but its message is dropped and the completion
    // stays uncalled. No second query follows either.
    ASSERT_TRUE(runUntil([&] { return query->isFinished(); }));
    EXPECT_FALSE(completed);
    EXPECT_EQ(queryCount(), 1u);
}

}  // namespace
}  // namespace orvanta::testing
