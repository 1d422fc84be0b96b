/*
 * Checks when an operation queue starts its operations, how it counts them, and what cancelling,
 * adding twice or dropping the queue does. ManualOperation stays unfinished until it is told to
 * end, so a test decides when a slot becomes free. The operations share two counters in the
 * fixture, which record how many ran at once. Pool work starts on other threads, so tests wait
 * with runUntil() before they look at it.
 */
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/operation/Operation.h"
#include "platform/operation/OperationQueue.h"
#include "support/TestSupport.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform::operation;
using platform::dispatch::isMainThread;

namespace {

// Ends only when the test calls finish(); reports isExecuting true before anyone starts it,
// as the library's operations do.
class ManualOperation final : public Operation {
public:
    // The counters are held by reference, so they must outlive the operation.
    explicit ManualOperation(std::atomic<int>& running, std::atomic<int>& maxRunning)
        : running_(running), maxRunning_(maxRunning) {}

    bool isAsynchronous() const override { return true; }
    // This is true from construction on, so a queue cannot use it to tell whether start() has been
    // called.
    bool isExecuting() const override { return !finished_.load(); }
    bool isFinished() const override { return finished_.load(); }

    void start() override {
        starts.fetch_add(1);
        // Stored before the operation can finish itself, so a test that sees it finished can also
        // tell whether it was started in the cancelled state.
        sawCancelled.store(isCancelled());
        // fetch_add returns the old value, so now counts this operation too. The loop raises the
        // maximum without a lock: with one already running, now is 2 and replaces a seen of 1. A
        // failed exchange reloads seen, and the loop ends once another thread has stored as much
        // or more.
        const int now = running_.fetch_add(1) + 1;
        int seen = maxRunning_.load();
        while (now > seen && !maxRunning_.compare_exchange_weak(seen, now)) {
        }
        started.store(true);
        // A cancelled operation ends itself here, so the cancel test can drain its queue without
        // finishing each one by hand.
        if (isCancelled()) finish();
    }

    void finish() {
        // A second call must not lower running again or send the notices twice.
        if (finished_.load()) return;
        // Lowered before the notices, because they may let the queue start the next operation. If
        // this came later, that start could still count this one and push maxRunning over the
        // limit.
        running_.fetch_sub(1);
        willChangeValue("isFinished");
        // The flag changes between the two notices, so an observer of the second one already reads
        // true.
        finished_.store(true);
        didChangeValue("isFinished");
    }

    std::atomic<int> starts{0};
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancelled{false};

private:
    std::atomic<int>& running_;
    std::atomic<int>& maxRunning_;
    std::atomic<bool> finished_{false};
};

class OperationQueueTest : public orvanta::testing::ManualClockTest {
protected:
    std::shared_ptr<ManualOperation> make() { return std::make_shared<ManualOperation>(running, maxRunning); }

    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
};

}  // namespace

TEST_F(OperationQueueTest, StartsAtMostMaxConcurrentAndCountsUntilFinished) {
    auto queue = OperationQueue::create("test");
    queue->setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<ManualOperation>> operations;
    for (int i = 0; i < 5; ++i) {
        operations.push_back(make());
        queue->addOperation(operations.back());
    }
    // The count covers the operations still waiting for a slot as well as the two that may start.
    EXPECT_EQ(queue->operationCount(), 5u);
    ASSERT_TRUE(runUntil([&] { return operations[0]->started && operations[1]->started; }));
    // Operations 0 and 1 hold both slots until finish() is called, so the third cannot have
    // started.
    EXPECT_FALSE(operations[2]->started.load());

    // Started and still executing: pending until isFinished turns true.
    EXPECT_EQ(queue->operationCount(), 5u);
    operations[0]->finish();
    // Read straight after finish() with no waiting, so the queue must drop the operation before
    // finish() returns.
    EXPECT_EQ(queue->operationCount(), 4u);
    ASSERT_TRUE(runUntil([&] { return operations[2]->started.load(); }));

    for (std::size_t i = 1; i < operations.size(); ++i) {
        // finish() must follow start(), or running would be lowered without having been raised.
        // Each finish frees the slot that a later operation in the list waits for.
        ASSERT_TRUE(runUntil([&] { return operations[i]->started.load(); }));
        operations[i]->finish();
    }
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_LE(maxRunning.load(), 2);
    for (const auto& operation : operations) EXPECT_EQ(operation->starts.load(), 1);
}

TEST_F(OperationQueueTest, StartsOperationsThatAlreadyReportExecuting) {
    auto queue = OperationQueue::create();
    auto operation = make();
    ASSERT_TRUE(operation->isExecuting());
    queue->addOperation(operation);
    ASSERT_TRUE(runUntil([&] { return operation->started.load(); }));
    operation->finish();
    EXPECT_EQ(operation->starts.load(), 1);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, AddingTheSameOperationTwiceOrAFinishedOneDoesNothing) {
    auto queue = OperationQueue::create();
    auto other = OperationQueue::create();
    // With a limit of one, the blocker keeps the other operation pending while it is added again.
    queue->setMaxConcurrentOperationCount(1);
    auto blocker = make();
    auto operation = make();
    queue->addOperation(blocker);
    queue->addOperation(operation);
    queue->addOperation(operation);
    // An operation that already waits in one queue is not taken by another, so the second queue
    // stays at zero.
    other->addOperation(operation);
    EXPECT_EQ(queue->operationCount(), 2u);
    EXPECT_EQ(other->operationCount(), 0u);

    auto done = std::make_shared<BlockOperation>([] {});
    // Started directly, outside any queue, the block runs at once, and the operation is already
    // finished when it is added.
    done->start();
    ASSERT_TRUE(done->isFinished());
    queue->addOperation(done);
    EXPECT_EQ(queue->operationCount(), 2u);

    ASSERT_TRUE(runUntil([&] { return blocker->started.load(); }));
    blocker->finish();
    ASSERT_TRUE(runUntil([&] { return operation->started.load(); }));
    operation->finish();
    // One start shows that the repeated adds did not schedule it again.
    EXPECT_EQ(operation->starts.load(), 1);
}

TEST_F(OperationQueueTest, CancelAllStillStartsEveryPendingOperation) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto first = make();
    auto second = make();
    auto third = make();
    queue->addOperation(first);
    queue->addOperation(second);
    queue->addOperation(third);
    ASSERT_TRUE(runUntil([&] { return first->started.load(); }));

    queue->cancelAllOperations();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_TRUE(third->isCancelled());
    EXPECT_EQ(queue->operationCount(), 3u);  // cancelling finishes nothing by itself

    // Only the first is finished by hand. The other two get the single slot in turn, see that they
    // are cancelled and finish inside start().
    first->finish();
    ASSERT_TRUE(runUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_TRUE(second->sawCancelled.load());
    EXPECT_TRUE(third->sawCancelled.load());
    EXPECT_EQ(second->starts.load(), 1);
}

TEST_F(OperationQueueTest, BlockOperationsRunConcurrentlyOnThePool) {
    auto queue = OperationQueue::create();
    std::atomic<int> ran{0};
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 20; ++i) {
        queue->addOperation([&] {
            if (isMainThread()) onMain = true;
            ran.fetch_add(1);
        });
    }
    // Waits for the operations to finish, not only for the blocks to count, because the blocks
    // refer to locals of this test.
    ASSERT_TRUE(runUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_EQ(ran.load(), 20);
    EXPECT_FALSE(onMain.load());
}

TEST_F(OperationQueueTest, MainQueueRunsOneAtATimeOnTheMainThreadWhenTheLoopRuns) {
    auto main = OperationQueue::main();
    EXPECT_EQ(main, OperationQueue::main());
    EXPECT_EQ(main->maxConcurrentOperationCount(), 1);
    // A plain vector and bool will do, since the blocks run on the same thread that reads them.
    std::vector<int> order;
    bool allOnMain = true;
    for (int i = 0; i < 3; ++i) {
        main->addOperation([&, i] {
            allOnMain = allOnMain && isMainThread();
            order.push_back(i);
        });
    }
    EXPECT_TRUE(order.empty());  // posted, never inline
    runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(main->operationCount(), 0u);
}

TEST_F(OperationQueueTest, AQueueMayBeDroppedWhileItsOperationsRun) {
    auto operation = make();
    {
        auto queue = OperationQueue::create();
        queue->addOperation(operation);
        // The operation must be running before the scope ends and lets go of the queue. The later
        // finish() then sends its notices with the test's handle already gone.
        ASSERT_TRUE(runUntil([&] { return operation->started.load(); }));
    }
    operation->finish();
    EXPECT_TRUE(operation->isFinished());
}
