/*
 * Pins down the life of an asynchronous operation and the rules of the serial queue wrapper. An
 * operation is executing from its creation, announces flag changes in will/did pairs and leaves
 * its queue when finishOperation() is called. Cancelling only marks it and calls the clean-up
 * hook, so a subclass still has to finish itself. The queue tests show when sync runs inline, when
 * async waits its turn, and that a queue is known by its identity, not its label.
 */
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "foundation/operations/QVDispatchQueue.h"
#include "foundation/operations/QVOperation.h"
#include "foundation/operations/SharedOperationQueue.h"
#include "platform/operation/OperationQueue.h"
#include "support/TestSupport.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta;

namespace {


// Keeps the notices of an operation in order as text. The observer holds a pointer to this object,
// so no flag may change once it is gone.
class Notices {
public:
    void attach(QVOperation& operation) {
        operation.addObserver([this](const std::string& key, bool isPrior) {
            std::lock_guard lock(mutex_);
            list_.push_back((isPrior ? "will " : "did ") + key);
        });
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // Hands over the list and leaves it empty in one step under the lock, so each call returns
        // only what came since the last one.
        return std::exchange(list_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

// Follows the subclass rules: finishes at once when started cancelled; drops its callback on cancel.
class WorkOperation final : public QVOperation {
public:
    explicit WorkOperation(std::function<void()> completion) : completion_(std::move(completion)) {}
    void start() override {
        QVOperation::start();
        // Cancelling does not finish an operation, so without this step a queue would go on
        // counting one that was cancelled before its start.
        if (isCancelled()) {
            finishOperation();
            return;
        }
        worked = true;
    }
    // Plays the arrival of the asynchronous result, called by the test itself. The callback runs
    // before the operation finishes, so its effects are in place when the queue sees the end.
    void complete() {
        if (completion_) completion_();
        finishOperation();
    }
    void clearOperationOnCancel() override { completion_ = nullptr; }
    // Atomic because start() may run on a queue's thread while the test polls the flag.
    std::atomic<bool> worked{false};

private:
    std::function<void()> completion_;
};

// Keeps each record as its level name and text in one string; a missing text becomes empty.
class Tap final : public LogsManagerDelegate {
public:
    void logInvoked(const std::optional<std::string>& text, LogLevel level, const std::optional<std::string>&,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
        lines.push_back(std::string(description(level)) + " " + text.value_or(""));
    }
    std::vector<std::string> lines;
};

class QVOperationTest : public orvanta::testing::ManualClockTest {};

}  // namespace

TEST_F(QVOperationTest, NoticesFollowTheStateTable) {
    const std::vector<std::string> executingPair{"will isExecuting", "did isExecuting"};
    const std::vector<std::string> finishedPair{"will isFinished", "did isFinished"};
    // Finishing an operation that still executes lowers isExecuting first and raises isFinished
    // second, which gives both pairs in this order. If isExecuting was lowered earlier, only the
    // second pair remains.
    auto both = executingPair;
    both.insert(both.end(), finishedPair.begin(), finishedPair.end());

    const struct {
        const char* name;
        std::function<void(QVOperation&)> before;  // not recorded
        std::function<void(QVOperation&)> action;
        std::vector<std::string> notices;
        bool executing;
        bool finished;
    } cases[] = {
        {"same values", nullptr,
         [](QVOperation& o) {
             // A new operation already has these values, and setting a flag to what it is sends no
             // notice.
             o.setIsExecuting(true);
             o.setIsFinished(false);
         },
         {}, true, false},
        {"finish a new one", nullptr, [](QVOperation& o) { o.finishOperation(); }, both, false, true},
        {"finish twice", [](QVOperation& o) { o.finishOperation(); }, [](QVOperation& o) { o.finishOperation(); },
         {}, false, true},
        {"finish after lowering", [](QVOperation& o) { o.setIsExecuting(false); },
         [](QVOperation& o) { o.finishOperation(); }, finishedPair, false, true},
        {"lower", nullptr, [](QVOperation& o) { o.setIsExecuting(false); }, executingPair, false, false},
        {"start while executing", nullptr, [](QVOperation& o) { o.start(); }, {}, true, false},
        {"start after lowering", [](QVOperation& o) { o.setIsExecuting(false); }, [](QVOperation& o) { o.start(); },
         executingPair, true, false},
        {"direct flag writes", nullptr,
         [](QVOperation& o) {
             // Writing the fields changes what the getters return but bypasses the notices, so
             // observers are not told.
             o._isExecuting = false;
             o._isFinished = true;
         },
         {}, false, true},
    };
    for (const auto& row : cases) {
        auto operation = std::make_shared<WorkOperation>(nullptr);
        Notices notices;
        notices.attach(*operation);
        if (row.before) row.before(*operation);
        // Throws away the notices of the preparing step, so the row judges only its action.
        notices.take();
        row.action(*operation);
        EXPECT_EQ(notices.take(), row.notices) << row.name;
        EXPECT_EQ(operation->isExecuting(), row.executing) << row.name;
        EXPECT_EQ(operation->isFinished(), row.finished) << row.name;
    }
}

TEST_F(QVOperationTest, NewOperationsAreExecutingAsynchronousAndUniquelyNamed) {
    std::set<std::string> uids;
    for (int i = 0; i < 100; ++i) {
        QVOperation operation;
        EXPECT_TRUE(operation.isExecuting());
        EXPECT_FALSE(operation.isFinished());
        EXPECT_TRUE(operation.isAsynchronous());
        // The text form of a UUID: 32 upper-case hexadecimal digits and four dashes at 8, 13, 18
        // and 23. The length is asserted first because the loop below indexes up to 23.
        ASSERT_EQ(operation.uid.size(), 36u);
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(operation.uid[at], '-');
        for (char c : operation.uid) {
            EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << operation.uid;
        }
        uids.insert(operation.uid);
    }
    // A set keeps equal entries once, so 100 entries mean that no name was repeated.
    EXPECT_EQ(uids.size(), 100u);
}

TEST_F(QVOperationTest, CancelDoesNotFinishAndTheBaseHookReportsAnError) {
    auto tap = std::make_shared<Tap>();
    // Cleared first so that this tap is accepted by the shared instance, then opened down to TRACE
    // so that no line is filtered out.
    LogsManager::instance().clearManager();
    LogsManager::instance().initialize("brand", tap, std::nullopt);
    LogsManager::instance().setHostAppLogLevel(LogLevel::TRACE);

    auto plain = std::make_shared<QVOperation>();
    plain->cancel();
    EXPECT_TRUE(plain->isCancelled());
    EXPECT_FALSE(plain->isFinished());
    // The base version of the hook logs this error, which is how a subclass that forgot to
    // override it becomes visible.
    EXPECT_EQ(tap->lines, (std::vector<std::string>{"ERROR Operation is not cleaned in subclass"}));

    bool reported = false;
    auto work = std::make_shared<WorkOperation>([&] { reported = true; });
    work->cancel();
    EXPECT_EQ(tap->lines.size(), 1u);  // the subclass cleans up: no error line
    work->complete();                   // the work still ends, and reports to nobody
    EXPECT_FALSE(reported);
    EXPECT_TRUE(work->isFinished());
}

TEST_F(QVOperationTest, QueueStartsExecutingOperationsAndCountsThemUntilFinished) {
    auto queue = platform::operation::OperationQueue::create();
    std::atomic<bool> completed{false};
    auto running = std::make_shared<WorkOperation>([&] { completed = true; });
    auto cancelled = std::make_shared<WorkOperation>(nullptr);
    // Cancelled before it is added, yet the queue still has to start it, since only its own
    // start() finishes it.
    cancelled->cancel();
    queue->addOperation(running);
    queue->addOperation(cancelled);

    // Waits until the first operation has begun and the cancelled one has left the count. The
    // first stays counted although its start() has returned, because it is not finished.
    ASSERT_TRUE(runUntil([&] { return running->worked.load() && queue->operationCount() == 1; }));
    EXPECT_FALSE(cancelled->worked.load());  // ended by its own start(), work never begun
    EXPECT_TRUE(cancelled->isFinished());

    running->complete();
    EXPECT_TRUE(completed.load());
    // Read without waiting: the queue has let go of the operation by the time complete() returns.
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(QVDispatchQueueTest, SyncFromInsideTheQueueRunsInline) {
    QVDispatchQueue queue("logEventsSerialQueue");
    std::vector<std::string> order;
    std::thread::id outer;
    std::thread::id inner;
    queue.sync([&] {
        outer = std::this_thread::get_id();
        EXPECT_TRUE(queue.currentQueueIdentity().has_value());
        EXPECT_EQ(queue.currentQueueIdentity()->label, "logEventsSerialQueue");
        // Waiting here for the same serial queue would deadlock, because the outer closure cannot
        // end before the inner one has run. The inner closure therefore runs at once on the same
        // thread.
        queue.sync([&] {
            inner = std::this_thread::get_id();
            order.push_back("inner");
        });
        order.push_back("after inner");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "after inner"}));
    EXPECT_EQ(outer, inner);
    EXPECT_NE(outer, std::this_thread::get_id());  // the caller waited for the queue
    // Off the queue there is no identity, although this thread has just waited for it.
    EXPECT_FALSE(queue.currentQueueIdentity());

    // Submitted with async, the same holds.
    std::atomic<bool> inlineFromAsync{false};
    queue.async([&] {
        bool ran = false;
        queue.sync([&] { ran = true; });
        inlineFromAsync = ran;
    });
    // Waits for the closure queued above, which must have ended before its result is read.
    queue.sync([] {});
    EXPECT_TRUE(inlineFromAsync.load());
}

TEST(QVDispatchQueueTest, AsyncFromTheQueueRunsAfterTheCurrentClosure) {
    QVDispatchQueue queue("nslogSerialQueue");
    std::vector<std::string> order;
    queue.sync([&] {
        // Unlike sync, async is not run inline from inside the queue: the closure lines up behind
        // the running one.
        queue.async([&] { order.push_back("async"); });
        order.push_back("end of closure");
    });
    // Lets the queued closure run before order is compared; it also still refers to that local.
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"end of closure", "async"}));
}

TEST(QVDispatchQueueTest, QueuesWithTheSameLabelStayDistinct) {
    QVDispatchQueue first("pendingClosuresQueue");
    QVDispatchQueue second("pendingClosuresQueue");
    bool secondCurrentInFirst = true;
    bool secondRanOnItsQueue = false;
    bool firstCurrentInSecond = true;
    first.sync([&] {
        // Only first is current here. Telling queues apart by label would make second look current
        // too, and the sync below could then run on the wrong queue.
        secondCurrentInFirst = second.currentQueueIdentity().has_value();
        second.sync([&] {
            secondRanOnItsQueue = second.currentQueueIdentity().has_value();
            // Inside second, first no longer reports itself as current even though its closure is
            // still waiting, so a sync back to first from here cannot be counted on to run inline.
            firstCurrentInSecond = first.currentQueueIdentity().has_value();
        });
    });
    EXPECT_FALSE(secondCurrentInFirst);
    EXPECT_TRUE(secondRanOnItsQueue);
    EXPECT_FALSE(firstCurrentInSecond);
}

TEST(SharedOperationQueueTest, IsTheMainOperationQueueEveryTime) {
    // Equality with main() means that operations added to the shared queue go to the main one, not
    // to a queue of their own.
    EXPECT_EQ(sharedOperationQueue(), platform::operation::OperationQueue::main());
    EXPECT_EQ(sharedOperationQueue(), sharedOperationQueue());
}
