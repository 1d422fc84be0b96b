/*
 * Exercises the dispatch layer: queues, timers, groups, one-time execution and the main run loop.
 * Timer tests move a manual clock with advance, so hours pass without waiting, while work on other
 * threads runs in real time and is awaited with runUntil. Background tasks mostly report through
 * atomics, setting the completion flag last so that earlier results can be read once it is seen.
 * The last two tests work as a pair, one starting the other in a child process to observe its
 * exit.
 */
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Once.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "support/TestSupport.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace platform::dispatch;

class DispatchTest : public orvanta::testing::ManualClockTest {};

TEST_F(DispatchTest, LongTimersFireInDueOrderWithoutRealWaiting) {
    std::vector<std::string> fired;
    auto connect = Timer::scheduled(2000, false, [&](Timer&) { fired.push_back("connect"); });
    Queue::main().asyncAfter(3600, [&] { fired.push_back("send"); });
    auto tick = Timer::scheduled(900, true, [&](Timer&) { fired.push_back("tick"); });
    auto cancelled = Timer::scheduled(10, false, [&](Timer&) { fired.push_back("cancelled"); });
    // Invalidated before the clock moves, so although it was due first, at 10, it must be missing
    // from the list below.
    cancelled->invalidate();

    const auto start = std::chrono::steady_clock::now();
    advance(3700);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // ticks at 900, 1800, 2700 and 3600; the send was scheduled before the 3600 tick
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "connect", "tick", "send", "tick"}));
    EXPECT_LT(elapsed, orvanta::testing::timeBound(std::chrono::seconds(1)));
    EXPECT_FALSE(connect->isValid());
    EXPECT_TRUE(tick->isValid());
    // now - 3700 is the starting time, and 4500 is the fifth multiple of 900: after firing at 3600
    // the repeating timer already points at its next due time.
    EXPECT_DOUBLE_EQ(tick->fireDate(), clock->now() - 3700 + 4500);
    tick->invalidate();
    // Takes the clock to 4700, past the 4500 due time, so a timer that survived invalidate would
    // add a seventh entry.
    advance(1000);
    EXPECT_EQ(fired.size(), 6u);
}

TEST_F(DispatchTest, TimerReportsFireDateAndDoesNotFireEarly) {
    int count = 0;
    const double start = clock->now();
    auto timer = Timer::scheduled(5, false, [&](Timer&) { ++count; });
    EXPECT_DOUBLE_EQ(timer->fireDate(), start + 5);
    advance(4.999);
    EXPECT_EQ(count, 0);
    // Brings the total to 5, exactly the due time: a timer fires on reaching it, not only after
    // passing it.
    advance(0.001);
    EXPECT_EQ(count, 1);
}

TEST_F(DispatchTest, AsyncNeverRunsInlineOnMain) {
    bool ran = false;
    Queue::main().async([&] { ran = true; });
    EXPECT_FALSE(ran);
    runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(DispatchTest, SyncOnSerialQueueFromItselfRunsInline) {
    auto queue = Queue::serial("logEventsSerialQueue");
    std::atomic<bool> done{false};
    std::vector<int> order;
    queue.async([&] {
        order.push_back(1);
        // The queue is busy with this very block, so waiting for a turn would deadlock; sync runs
        // the work inline, giving 2 before 3. The async below has to queue behind this block,
        // giving 4 last.
        queue.sync([&] { order.push_back(2); });
        queue.async([&] { order.push_back(4); done = true; });
        order.push_back(3);
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DispatchTest, SyncFromAnotherThreadWaitsForTheQueue) {
    auto queue = Queue::serial("work");
    std::atomic<int> value{0};
    queue.async([&] {
        std::this_thread::yield();
        value = 1;
    });
    // The arithmetic reveals the order: 1 then 1 * 10 + 2 gives 12, while running the sync block
    // first would start from 0 and produce 2.
    queue.sync([&] { value = value * 10 + 2; });
    EXPECT_EQ(value.load(), 12);
    EXPECT_FALSE(queue.isCurrent());
}

TEST_F(DispatchTest, SerialQueuesWithTheSameLabelAreDistinct) {
    auto first = Queue::serial("pendingClosuresQueue");
    auto second = Queue::serial("pendingClosuresQueue");
    // Starts as true so that the false expected below can only come from the block having run.
    // Identity belongs to the queue, not to its label.
    bool onSecond = true;
    first.sync([&] {
        EXPECT_TRUE(first.isCurrent());
        onSecond = second.isCurrent();
    });
    EXPECT_FALSE(onSecond);
}

TEST_F(DispatchTest, MainQueueIsCurrentOnlyOnTheMainThread) {
    EXPECT_TRUE(Queue::main().isCurrent());
    std::atomic<bool> seen{true};
    Queue::global().async([&] { seen = Queue::main().isCurrent(); });
    std::atomic<bool> done{false};
    Queue::global().async([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    // Needs its own wait: the two tasks may run on different workers, so done being set does not
    // mean that seen has been written.
    ASSERT_TRUE(runUntil([&] { return !seen.load(); }));
}

TEST_F(DispatchTest, SyncOnMainFromWorkerRunsOnTheMainThread) {
    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    Queue::global().async([&] {
        // The worker blocks here until the main thread runs the block, which happens while
        // runUntil below is serving the main queue. Blocking the main thread in another way would
        // leave both stuck.
        Queue::main().sync([&] { onMain = isMainThread(); });
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST_F(DispatchTest, GroupNotifiesOnceEveryMemberLeft) {
    Group group;
    int notified = 0;
    group.enter();
    group.enter();
    group.notify(Queue::main(), [&] { ++notified; });
    group.leave();
    runUntilIdle();
    EXPECT_EQ(notified, 0);
    group.leave();
    EXPECT_EQ(notified, 0);  // posted, never inline
    runUntilIdle();
    EXPECT_EQ(notified, 1);

    // The group is already empty, so this notification is posted without a further leave. A total
    // of 2 also shows that the first one was not delivered again.
    group.notify(Queue::main(), [&] { ++notified; });
    runUntilIdle();
    EXPECT_EQ(notified, 2);
}

TEST_F(DispatchTest, TimerOnBackgroundQueueRunsThere) {
    auto queue = Queue::serial("timers");
    std::atomic<bool> onQueue{false};
    std::atomic<bool> fired{false};
    auto timer = Timer::scheduled(60 * 60, false, [&](Timer&) {
        onQueue = queue.isCurrent();
        fired = true;
    }, queue);
    advance(3600);
    // Advancing the clock makes the timer due, but its callback runs on the queue's own thread, so
    // its completion must be awaited separately.
    ASSERT_TRUE(runUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onQueue.load());
}

// A worker the pool adds when work comes from a named thread (the transfer thread hands its
// answers over so) is the pool's own, not a second thread of that name.
TEST_F(DispatchTest, AWorkerAddedForANamedThreadsWorkIsNotNamedAfterIt) {
    constexpr const char* Maker = "made-by-test";
    std::set<std::string> before;
    // Records the ids of the threads that exist now; a task running under an id outside this set
    // is on a worker started later.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) before.insert(task.path().filename());

    std::mutex mutex;
    std::condition_variable changed;
    int sent = 0;
    int started = 0;
    int finished = 0;
    bool released = false;
    std::optional<std::string> addedWorkersName;
    std::thread maker([&] {
        // On Linux a new thread inherits the name of the thread that creates it, so a worker
        // started from here would carry this name unless the pool sets another.
        pthread_setname_np(pthread_self(), Maker);
        // Each task holds its worker until the end, so once the idle workers are taken the pool
        // adds one, from this thread.
        while (sent < 130) {
            // Only the maker thread touches sent, so it needs no lock; the counters shared with
            // the tasks are guarded by the mutex.
            ++sent;
            Queue::global().async([&] {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                const bool added = !before.contains(std::to_string(::syscall(SYS_gettid)));
                std::unique_lock lock(mutex);
                ++started;
                if (added && !addedWorkersName) addedWorkersName = name;
                changed.notify_all();
                // Waiting gives up the mutex, so other tasks can still check in while this one
                // keeps its worker occupied.
                changed.wait(lock, [&] { return released; });
                ++finished;
                changed.notify_all();
            });
            std::unique_lock lock(mutex);
            // Waits for the task just sent to start before sending another. On a timeout the loop
            // ends, and the release below frees workers for any task still queued.
            if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return started == sent; })) break;
            if (addedWorkersName) break;
        }
        std::unique_lock lock(mutex);
        // Reached on every way out of the loop, since tasks left waiting would hold their workers
        // for good. Setting it under the mutex keeps a task from missing the wake-up between its
        // check and its wait.
        released = true;
        changed.notify_all();
        // The tasks use this test's locals until they end.
        changed.wait(lock, [&] { return finished == sent; });
    });
    maker.join();
    ASSERT_TRUE(addedWorkersName.has_value()) << started << " tasks started, none on a worker added for them";
    EXPECT_NE(*addedWorkersName, Maker);
}

TEST_F(DispatchTest, OnceRunsExactlyOnceAcrossThreads) {
    static OnceFlag flag;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once(flag, [&] { ++count; }); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count.load(), 1);
}

TEST_F(DispatchTest, RunUntilTimesOutWhenNothingHappens) {
    EXPECT_FALSE(runUntil([] { return false; }, 0.02));
}

// The predicate is looked at when work ran or a wake-up came, never by polling.
TEST_F(DispatchTest, RunUntilLooksAgainOnlyWhenSomethingHappens) {
    int looks = 0;
    // The count only goes up from 1, so the condition stays false and the call runs to its time
    // limit while counting how often it is asked.
    EXPECT_FALSE(runUntil([&] { return ++looks < 0; }, 0.1));
    EXPECT_LE(looks, 3) << "once at the start and once at the deadline (a spurious wake-up aside)";

    std::atomic<bool> flag{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread setter([&] {
        // Set before the wake-up: in the other order the loop could look, find it still false and
        // go back to sleep.
        flag = true;
        RunLoop::main().wakeUp();
    });
    EXPECT_TRUE(runUntil([&] { return flag.load(); }, 20));
    setter.join();
    Queue::global().async([&] { flag = false; });  // the pool wakes the loop when a task is done
    EXPECT_TRUE(runUntil([&] { return !flag.load(); }, 20));
    // This limit is what catches a lost wake-up: runUntil could still succeed by looking once more
    // at its 20 second deadline, but that would be too late here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Run in a child process: a worker keeps reaching for the shared queues while the host exits, as
// a photo being resized for a preview does when the host quits.
TEST(DispatchExitTest, ExitWhileAWorkerUsesTheQueuesChild) {
    // Without the variable the test skips, because the exit below would end the whole test
    // process.
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by AWorkerMayReachTheQueuesWhileTheHostExits";
    static std::atomic<bool> running{false};
    Queue::global().async([] {
        running = true;
        // Never returns, so the worker is still calling into the queues while exit runs the static
        // destructors.
        for (;;) {
            Queue::main().isMainQueue();
            Queue::global().isMainQueue();
        }
    });
    while (!running) std::this_thread::yield();
    std::exit(0);
}

TEST(DispatchExitTest, AWorkerMayReachTheQueuesWhileTheHostExits) {
    // Whether the worker collides with the teardown depends on timing, so the child is run five
    // times; a crash would show as a non-zero result.
    for (int run = 0; run < 5; ++run) {
        EXPECT_EQ(orvanta::testing::runTestInChild("DispatchExitTest.ExitWhileAWorkerUsesTheQueuesChild",
                                                   "ORVANTA_EXIT_CHILD"),
                  0)
            << "run " << run;
    }
}
