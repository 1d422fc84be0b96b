/*
 * Pins down which notices an operation sends, in what order, and how cancelling and removing
 * observers change that. Observers receive a key and a flag for before or after the change, and
 * most tests turn these into "will" and "did" strings to compare as a list. start() does its work
 * on the calling thread, so the results can be read as soon as it returns.
 */
#include "platform/operation/Operation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform::operation;

namespace {

struct Recorder {
    std::vector<std::string> notices;
    // The observer captures this, so the Recorder must stay in place for as long as the operation
    // can send notices.
    void attach(Operation& operation) {
        operation.addObserver([this](const std::string& key, bool isPrior) {
            notices.push_back((isPrior ? "will " : "did ") + key);
        });
    }
};

}  // namespace

TEST(OperationTest, SynchronousStartRunsMainBetweenExecutingAndFinishedNotices) {
    std::vector<std::string> events;
    bool executingInMain = false;
    // Declared before it is assigned so that the block can capture the variable and ask the
    // operation about itself while it runs.
    std::shared_ptr<BlockOperation> operation;
    operation = std::make_shared<BlockOperation>([&] {
        events.push_back("main");
        executingInMain = operation->isExecuting();
    });
    operation->addObserver([&](const std::string& key, bool isPrior) {
        events.push_back((isPrior ? "will " : "did ") + key);
    });
    operation->start();
    EXPECT_EQ(events, (std::vector<std::string>{"will isExecuting", "did isExecuting", "main", "will isExecuting",
                                                "did isExecuting", "will isFinished", "did isFinished"}));
    EXPECT_TRUE(executingInMain);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
}

TEST(OperationTest, CancelledSynchronousOperationFinishesWithoutRunningMain) {
    bool ran = false;
    auto operation = std::make_shared<BlockOperation>([&] { ran = true; });
    Recorder recorder;
    recorder.attach(*operation);
    operation->cancel();
    // The second cancel must be silent: the list below holds one pair of isCancelled notices.
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    // Cancelling does not finish the operation. That takes start(), which then skips the block and
    // both isExecuting pairs.
    EXPECT_FALSE(operation->isFinished());
    operation->start();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(recorder.notices, (std::vector<std::string>{"will isCancelled", "did isCancelled", "will isFinished",
                                                          "did isFinished"}));
}

TEST(OperationTest, RemovedObserverIsNotCalledAndObserversMayRemoveThemselves) {
    auto operation = std::make_shared<BlockOperation>([] {});
    int calls = 0;
    // Captured by reference, so by the time a notice arrives it holds the id that addObserver()
    // returned.
    Operation::ObserverId self = 0;
    self = operation->addObserver([&](const std::string&, bool) {
        ++calls;
        operation->removeObserver(self);
    });
    int removedCalls = 0;
    const auto removed = operation->addObserver([&](const std::string&, bool) { ++removedCalls; });
    operation->removeObserver(removed);
    operation->start();
    // A plain start sends six notices. The observer removes itself during the first, so it misses
    // the other five, and the removal must not upset the round of calls in progress.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(removedCalls, 0);
}
