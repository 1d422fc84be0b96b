/*
 * Checks how the handler opens a conversation on the back end and how it sends texts that are
 * still pending. The first fixture requests an id for a stored conversation that has none and
 * compares what has to move together: the stored state, the handler's in-progress mark and the
 * callbacks gathered in an Outcome. The fake network holds a request until the test answers it,
 * serves an answer queued by kind, or refuses it; runUntilIdle then lets the callbacks run. The
 * second fixture drives sendPendingMessages and watches the set of messages being sent.
 */
#include "ConversationsFixture.h"

#include "foundation/constants/RequestType.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/app/Application.h"

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;
using platform::ui::Application;
using platform::ui::ApplicationState;

// Starts each test with an active application and one saved conversation without a back-end id, so
// a request can leave at once unless the test takes away a condition for it.
class NewConversationTest : public ConversationsTest {
protected:
    void SetUp() override {
        ConversationsTest::SetUp();
        // The application state is shared by the whole process and a background state holds
        // requests back, so it is set before anything is requested.
        Application::shared().setApplicationState(ApplicationState::active);
        local = makeConversation(std::nullopt);
        save();
        runUntilIdle();
    }

    void TearDown() override {
        // Active again before the base class drains the main queue, so a background state reaches
        // neither that last run nor the next test.
        Application::shared().setApplicationState(ApplicationState::active);
        ConversationsTest::TearDown();
    }

    // Completions are counted and failures listed, so a callback that ran twice would show.
    struct Outcome {
        int completions = 0;
        std::vector<platform::foundation::Error> failures;
    };

    // The callbacks hold the outcome by reference, so it has to outlive the queued work of its
    // request.
    void request(Outcome& outcome) {
        handler().requestConversationFromZEM(
            local, [&outcome] { ++outcome.completions; },
            [&outcome](const platform::foundation::Error& error) { outcome.failures.push_back(error); });
    }

    std::vector<const FakeNetworkConnection::Request*> conversationRequests() const {
        return network->requestsOf(RequestType::CONSUMER_REQUEST_CONVERSATION);
    }

    // The key is the handler id because the conversation has no back-end id while it is being
    // opened.
    bool marked() const { return handler().conversationsPendingInitialization.count(kHandlerID) != 0; }

    std::shared_ptr<QVConversationEntity> local;
};

// Holding the request makes the middle of the exchange visible: the state is PENDING and the mark
// is set until the answer turns them into OPEN and no mark.
TEST_F(NewConversationTest, TheBackEndsIdOpensTheConversation) {
    network->failUnservedKinds = false;  // held until answered
    Outcome outcome;
    request(outcome);
    ASSERT_EQ(conversationRequests().size(), 1u);
    const Json expected = {{"brandId", kBrandID},
                           {"skillId", "-1"},
                           {"conversationContext",
                            {{"type", "MobileAppContext"}, {"lang", LanguagesManager::getFormattedLocale()}}}};
    EXPECT_EQ(conversationRequests()[0]->payload, expected);
    EXPECT_EQ(local->stateRaw(), "PENDING");
    EXPECT_TRUE(marked());

    // A second request while the first is under way is refused and never answered.
    Outcome second;
    // Cleared so that the refusal's log line can only come from the second request.
    logs->clear();
    request(second);
    EXPECT_EQ(conversationRequests().size(), 1u);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "Conversation pending initialization: "));

    network->answerRequest(0, FakeNetworkConnection::ok(Json{{"body", {{"conversationId", "C-new"}}}}));
    runUntilIdle();
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(second.completions + static_cast<int>(second.failures.size()), 0);
    EXPECT_EQ(local->uid(), "C-new");
    EXPECT_EQ(local->stateRaw(), "OPEN");
    EXPECT_EQ(delegate->count("conversationInitializedOnZEM"), 1u);
    EXPECT_FALSE(marked());
}

// Both cases use the same stored conversation, so the second also shows that a failed one can be
// requested again: it starts out PENDING, and what blocks a repeat is the mark, not the state.
TEST_F(NewConversationTest, FailedRequestsEndInFailureAndClearTheMark) {
    struct Case {
        const char* name;
        std::optional<DictRequestResults> answer;  // none: the transport's own refusal
        long code;
    };
    // With no answer queued the transport refuses with 101. An answer that arrives without a
    // conversationId fails with 402, although the transport itself succeeded.
    const Case cases[] = {
        {"kind not served", std::nullopt, 101},
        {"answer without id", FakeNetworkConnection::ok(Json{{"body", Json::object()}}), 402},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) network->requestAnswers[RequestType::CONSUMER_REQUEST_CONVERSATION].push_back(*c.answer);
        Outcome outcome;
        request(outcome);
        EXPECT_TRUE(outcome.failures.empty());  // never before the transport answers
        runUntilIdle();
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].code(), c.code);
        EXPECT_EQ(outcome.completions, 0);
        EXPECT_FALSE(marked());
        // A failure clears the mark but does not take the state back to what it was before the
        // request.
        EXPECT_EQ(local->stateRaw(), "PENDING");
        EXPECT_EQ(local->uid(), std::nullopt);
    }
}

// A conversation that is OPEN or CLOSE keeps its state, yet its request is still sent, which is
// why two requests are expected, each ending in a refusal.
TEST_F(NewConversationTest, OnlyACreatedConversationBecomesPending) {
    for (const char* state : {"OPEN", "CLOSE"}) {
        SCOPED_TRACE(state);
        local->setStateRaw(std::string(state));
        Outcome outcome;
        request(outcome);
        runUntilIdle();
        EXPECT_EQ(local->stateRaw(), state);
        EXPECT_EQ(outcome.failures.size(), 1u);
    }
    EXPECT_EQ(conversationRequests().size(), 2u);
}

TEST_F(NewConversationTest, InTheBackgroundTheRequestWaitsForTheApplicationToBecomeActive) {
    network->requestAnswers[RequestType::CONSUMER_REQUEST_CONVERSATION].push_back(
        FakeNetworkConnection::ok(Json{{"body", {{"conversationId", "C-later"}}}}));
    Application::shared().setApplicationState(ApplicationState::background);
    Outcome outcome;
    request(outcome);
    runUntilIdle();
    EXPECT_TRUE(conversationRequests().empty());
    EXPECT_TRUE(marked());

    // Still under way: a second request is refused.
    Outcome second;
    request(second);
    runUntilIdle();
    EXPECT_TRUE(conversationRequests().empty());

    // The change of state sends the request within this call, so it is counted before the queue
    // runs; its completion still needs runUntilIdle.
    Application::shared().setApplicationState(ApplicationState::active);
    ASSERT_EQ(conversationRequests().size(), 1u);
    runUntilIdle();
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(local->uid(), "C-later");
    EXPECT_FALSE(marked());
    EXPECT_EQ(second.completions + static_cast<int>(second.failures.size()), 0);

    // Becoming active again sends nothing more.
    Application::shared().setApplicationState(ApplicationState::background);
    // The first change to active used up the wait; one that stayed registered would send a second
    // request here.
    Application::shared().setApplicationState(ApplicationState::active);
    EXPECT_EQ(conversationRequests().size(), 1u);
}

TEST_F(NewConversationTest, TheRequestWaitsForTheConsumersId) {
    UserManager::instance().clearManager();
    ASSERT_FALSE(UserManager::instance().myUserID().has_value());
    Outcome outcome;
    request(outcome);
    runUntilIdle();
    EXPECT_TRUE(conversationRequests().empty());
    EXPECT_EQ(local->stateRaw(), "PENDING");

    // The brand id is the one read when the request was made.
    local->ownerBrand()->setUid(std::string("B-renamed"));
    UserManager::instance().setMyUserID(std::string(kUserID));
    ASSERT_EQ(conversationRequests().size(), 1u);
    EXPECT_EQ(conversationRequests()[0]->payload["brandId"], kBrandID);
    runUntilIdle();
    EXPECT_EQ(outcome.failures.size(), 1u);
}

// The mark has to go here too, or later requests for this conversation would be refused as still
// under way.
TEST_F(NewConversationTest, WithoutTransportTheRequestFails) {
    handler().socket.reset();
    Outcome outcome;
    request(outcome);
    runUntilIdle();
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_FALSE(marked());
}

// MARK: - Pending messages

class PendingMessagesTest : public ConversationsTest {};

// Five messages are stored and two qualify: the accepted one, the one of type remoteUser and the
// one with the raw status "sideways" are passed over.
TEST_F(PendingMessagesTest, PendingUserMessagesArePublishedOnceEachInStoredOrder) {
    auto conversation = makeConversation();
    auto first = makeMessage(conversation, "first", Type::user, kNow - 30);
    auto accepted = makeMessage(conversation, "accepted", Type::user, kNow - 25);
    accepted->setStatus(Status::accepted);
    auto remote = makeMessage(conversation, "remote", Type::remoteUser, kNow - 20);
    auto unknown = makeMessage(conversation, "unknown", Type::user, kNow - 15);
    unknown->setStatusRaw(std::string("sideways"));
    auto second = makeMessage(conversation, "second", Type::user, kNow - 10);
    save();

    handler().sendPendingMessages(conversation);
    // One at a time: the second leaves once the first is answered.
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].message.body.event.message, "first");
    // Both messages enter the set at the start although only one has left, which keeps a second
    // run from publishing the waiting one again.
    EXPECT_EQ(handler().pendingMessageInSendingProcess.size(), 2u);
    EXPECT_TRUE(logs->has(LogLevel::TRACE, std::string("Number of pending messages for conversation handlerId: ") +
                                               kHandlerID + ": 2"));

    // While one is under way and the other waits a second run publishes nothing.
    handler().sendPendingMessages(conversation);
    EXPECT_EQ(network->sent.size(), 1u);

    // Once an outcome has arrived the message leaves the set; a failure frees it as well.
    network->answerSend(0, FakeNetworkConnection::sequenceAnswer(4));
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(network->sent[1].message.body.event.message, "second");
    // The failure leaves the message pending and takes it out of the set; the next run needs both
    // to pick it up again.
    network->answerSend(1, FakeNetworkConnection::fail(408, "Messaging"));
    runUntilIdle();
    EXPECT_TRUE(handler().pendingMessageInSendingProcess.empty());
    EXPECT_EQ(first->status(), Status::distributed);
    EXPECT_EQ(second->status(), Status::pending);
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "sendMessageIfPossible succedded"));
    EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, "sendMessageIfPossible failed - "));

    // The still pending one goes out again on the next run.
    handler().sendPendingMessages(conversation);
    ASSERT_EQ(network->sent.size(), 3u);
    EXPECT_EQ(network->sent[2].message.body.event.message, "second");
}

}  // namespace
}  // namespace orvanta::testing
