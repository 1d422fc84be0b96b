/*
 * Exercises the state the handler keeps between calls: its history flags, the set of messages
 * being sent and the transport it sends through. The handler is one shared instance, so a reset
 * empties it in place. A message enters the set when it is handed over and leaves it once its own
 * publish is answered.
 */
#include "engine/publish/PublishTestSupport.h"

namespace orvanta::testing {
namespace {

class HandlerCoreTest : public PublishTest {};

TEST_F(HandlerCoreTest, StartsEmptyWithHistoryToFetch) {
    auto& engine = handler();
    // The fixture has already wired a delegate, so the null check below holds only after this
    // reset.
    engine.resetForTesting();
    EXPECT_TRUE(engine.shouldFetchHistoryQueryMessages());
    EXPECT_FALSE(engine.isFetchingHistoryQueryMessages());
    EXPECT_TRUE(engine.conversationsPendingInitialization.empty());
    EXPECT_TRUE(engine.pendingMessageInSendingProcess.empty());
    EXPECT_EQ(engine.currentDelegate(), nullptr);
    EXPECT_FALSE(engine.hasOperationsQueue());
    EXPECT_EQ(&engine, &ZEMConversationHandler::instance());
}

TEST_F(HandlerCoreTest, EveryHistoryFlagAssignmentIsLogged) {
    auto& engine = handler();
    struct Case {
        bool fetching;
        bool value;
        const char* line;
    };
    // The current value written again is logged all the same.
    const Case cases[] = {
        {false, true, "Changed shouldRetrieveConversationHistory to: true"},
        {false, false, "Changed shouldRetrieveConversationHistory to: false"},
        {true, false, "Changed isFetchingHistoryQueryMessages to: false"},
        {true, true, "Changed isFetchingHistoryQueryMessages to: true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from an empty log, so the count of 1 belongs to this assignment alone.
        logs->clear();
        if (c.fetching) {
            engine.setIsFetchingHistoryQueryMessages(c.value);
            EXPECT_EQ(engine.isFetchingHistoryQueryMessages(), c.value);
        } else {
            engine.setShouldFetchHistoryQueryMessages(c.value);
            EXPECT_EQ(engine.shouldFetchHistoryQueryMessages(), c.value);
        }
        EXPECT_EQ(logs->count(LogLevel::DEBUG, c.line), 1u);
    }
}

TEST_F(HandlerCoreTest, MessagesBeingSentAreKeptByIdentity) {
    auto conversation = makeConversation();
    auto first = makeMessage(conversation, "same text");
    auto second = makeMessage(conversation, "same text");

    // Equal text does not merge the two: both enter the set, although only the first goes out,
    // since a conversation has one publish under way at a time.
    handler().sendPendingMessages(conversation);
    EXPECT_EQ(handler().pendingMessageInSendingProcess.size(), 2u);
    // The same objects handed over again while outstanding (one under way, one waiting its turn)
    // are not published twice.
    handler().sendPendingMessages(conversation);
    EXPECT_EQ(network->sent.size(), 1u);

    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(first), 1u);
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(second), 1u);

    // Answering send 0 frees first and lets second leave, so sent grows from 1 to 2 while second
    // stays in the set.
    ASSERT_TRUE(network->answerSend(0, FakeNetworkConnection::sequenceAnswer(1)));
    runUntilIdle();
    EXPECT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(first), 0u);
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(second), 1u);
}

TEST_F(HandlerCoreTest, ReplacedTransportCarriesLaterRequests) {
    auto conversation = makeConversation();
    auto replacement = std::make_shared<FakeNetworkConnection>();
    // The swap needs no further call: the next publish already goes through the new transport.
    handler().socket = replacement;
    publish(conversation, makeMessage(conversation, "text"));
    EXPECT_TRUE(network->sent.empty());
    EXPECT_EQ(replacement->sent.size(), 1u);
}

}  // namespace
}  // namespace orvanta::testing
