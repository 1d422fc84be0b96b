/*
 * Puts three requests through the fake network that end in different ways: by a scripted answer,
 * by a failure nobody scripted, and by hand. No callback runs inside getDict; each waits for
 * runUntilIdle.
 */
#include "engine/support/EngineFixture.h"

namespace orvanta::testing {
namespace {

class EngineFixtureTest : public EngineTest {};

// The fixture wires the handler, stores the local user and answers from its tables later.
TEST_F(EngineFixtureTest, WiresHandlerAndAnswersLaterOnMainQueue) {
    ASSERT_NE(model->localUser(), nullptr);
    EXPECT_EQ(model->localUser()->uid(), kUserID);
    EXPECT_EQ(handler().socket, network);
    EXPECT_EQ(handler().currentDelegate(), delegate);

    network->requestAnswers[RequestType::getClock].push_back(FakeNetworkConnection::ok({{"time", 1}}));
    int answers = 0;
    network->getDict(RequestType::getClock, nullptr, [&](DictRequestResults results) {
        EXPECT_TRUE(results.isSuccess());
        ++answers;
    });
    network->getDict(RequestType::UPDATE_CONVERSATION_FIELD, nullptr, [&](DictRequestResults results) {
        ASSERT_FALSE(results.isSuccess());
        EXPECT_EQ(results.errorValue()->code(), 101);
        ++answers;
    });
    // Nothing answers this kind by itself, so it is still open when answers stands at 2.
    network->getDict(RequestType::queryMessages, nullptr, [&](DictRequestResults) { ++answers; });
    EXPECT_EQ(answers, 0);
    runUntilIdle();
    EXPECT_EQ(answers, 2);
    // Requests count from zero in the order made, so 2 is queryMessages. A second answer to it is
    // turned down.
    EXPECT_TRUE(network->answerRequest(2, FakeNetworkConnection::fail(103)));
    EXPECT_FALSE(network->answerRequest(2, FakeNetworkConnection::fail(103)));
    runUntilIdle();
    EXPECT_EQ(answers, 3);
}

}  // namespace
}  // namespace orvanta::testing
