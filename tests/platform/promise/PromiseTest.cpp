/*
 * Checks that a promise settles once and that its outcome travels correctly through then,
 * catchError and zip. Copies of a promise share one state, which lets a handler or a thread hold a
 * copy while the test settles or reads the original. Handlers are posted to a queue, by default
 * the main one, so tests run the loop before looking at what they did. Where a serial queue takes
 * part, they wait with runUntil() instead.
 */
#include "platform/dispatch/Queue.h"
#include "platform/promise/Promise.h"
#include "support/TestSupport.h"

#include <atomic>
#include <string>
#include <thread>

using platform::dispatch::Queue;
using platform::foundation::Error;
using platform::promise::Promise;
using platform::promise::Void;
using platform::promise::zip;

namespace {
class PromiseTest : public orvanta::testing::ManualClockTest {};
}  // namespace

TEST_F(PromiseTest, FirstOutcomeWins) {
    Promise<int> resolvedFirst;
    EXPECT_TRUE(resolvedFirst.resolve(1));
    // The return value tells whether this call settled the promise. Later calls return false and
    // leave the outcome as it was.
    EXPECT_FALSE(resolvedFirst.resolve(2));
    EXPECT_FALSE(resolvedFirst.reject(Error("test", 1)));
    EXPECT_EQ(resolvedFirst.value(), 1);
    EXPECT_FALSE(resolvedFirst.error());

    Promise<int> rejectedFirst;
    EXPECT_TRUE(rejectedFirst.reject(Error("test", 7)));
    EXPECT_FALSE(rejectedFirst.resolve(3));
    EXPECT_FALSE(rejectedFirst.value());
    EXPECT_EQ(rejectedFirst.error()->code(), 7);
}

TEST_F(PromiseTest, ConcurrentSettlersAgreeOnOneOutcome) {
    for (int round = 0; round < 50; ++round) {
        Promise<int> promise;
        std::atomic<int> winners{0};
        // The bool adds 0 or 1, so winners ends at exactly 1 if one of the two calls settled the
        // promise.
        std::thread a([&] { winners += promise.resolve(1); });
        std::thread b([&] { winners += promise.reject(Error("test", 2)); });
        a.join();
        b.join();
        EXPECT_EQ(winners.load(), 1);
        // Unequal means that exactly one of value and error is set, never both or neither.
        EXPECT_NE(promise.value().has_value(), promise.error().has_value());
    }
}

TEST_F(PromiseTest, ThenRunsOnTheNamedQueueNeverInline) {
    const Queue work = Queue::serial("promise.work");
    Promise<int> promise;
    // Atomic because the handler writes them on the work queue while the test reads them on the
    // main thread.
    std::atomic<bool> onWorkQueue{false};
    std::atomic<int> seen{0};
    auto doubled = promise.then(work, [&](const int& value) {
        onWorkQueue = work.isCurrent();
        seen = value;
        return value * 2;
    });
    std::string text;
    auto described = doubled.then([&](const int& value) {
        text = std::to_string(value);
    });
    promise.resolve(21);
    // The last promise in the chain settles after both handlers have run, 21 to 42 to "42", so
    // waiting for it covers them all.
    ASSERT_TRUE(runUntil([&] { return !described.isPending(); }));
    EXPECT_TRUE(onWorkQueue.load());
    EXPECT_EQ(seen.load(), 21);
    EXPECT_EQ(doubled.value(), 42);
    EXPECT_EQ(text, "42");
    // A handler that returns nothing still gives a promise, which resolves to Void.
    EXPECT_EQ(described.value(), Void{});

    // Already resolved: the handler is still posted to the main queue, not run in then().
    bool ran = false;
    Promise<int>::resolved(1).then([&](const int&) { ran = true; });
    EXPECT_FALSE(ran);
    runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(PromiseTest, ThenReturningAPromiseTakesItsOutcome) {
    Promise<int> inner;
    // The handler returns a copy of inner, so chained stays pending after the handler has run,
    // until inner itself settles.
    auto chained = Promise<std::string>::resolved("a").then([&](const std::string&) { return inner; });
    runUntilIdle();
    EXPECT_TRUE(chained.isPending());
    inner.resolve(5);
    // No loop run comes between resolve() and this read: the outcome of inner is handed on
    // directly, without a post.
    EXPECT_EQ(chained.value(), 5);

    // A rejected promise returned from a handler makes the outer promise fail with the same error.
    auto failing = Promise<int>::resolved(1).then([](const int&) { return Promise<int>::rejected(Error("inner", 3)); });
    runUntilIdle();
    ASSERT_TRUE(failing.error());
    EXPECT_EQ(failing.error()->domain(), "inner");
}

TEST_F(PromiseTest, ErrorSkipsThenAndReachesCatchOnItsQueue) {
    const Queue errors = Queue::serial("promise.errors");
    Promise<int> promise;
    bool thenRan = false;
    std::atomic<bool> caughtOnQueue{false};
    std::atomic<long> caughtCode{0};
    // The rejection passes through the middle promise without calling its handler and reaches
    // catchError with its code unchanged.
    auto tail = promise.then([&](const int& value) {
                           thenRan = true;
                           return value;
                       })
                    .catchError(errors, [&](const Error& error) {
                        caughtOnQueue = errors.isCurrent();
                        caughtCode = error.code();
                    });
    promise.reject(Error("test", 42));
    ASSERT_TRUE(runUntil([&] { return !tail.isPending(); }));
    EXPECT_FALSE(thenRan);
    EXPECT_TRUE(caughtOnQueue.load());
    EXPECT_EQ(caughtCode.load(), 42);
    // catchError lets its handler see the error but does not clear it, so tail is rejected as
    // well.
    EXPECT_EQ(tail.error()->code(), 42);

    bool caught = false;
    // Without an error the handler is skipped and the value passes on.
    auto passed = Promise<int>::resolved(3).catchError([&](const Error&) { caught = true; });
    runUntilIdle();
    EXPECT_FALSE(caught);
    EXPECT_EQ(passed.value(), 3);
}

TEST_F(PromiseTest, ZipWaitsForBothAndFailsOnTheFirstError) {
    Promise<int> number;
    Promise<std::string> name;
    auto both = zip(number, name);
    // Resolved in the opposite order to the arguments. The pair still follows the arguments:
    // number first, then name.
    name.resolve("x");
    EXPECT_TRUE(both.isPending());
    number.resolve(4);
    ASSERT_TRUE(both.value());
    EXPECT_EQ(*both.value(), (std::pair<int, std::string>(4, "x")));

    Promise<int> left;
    Promise<int> right;
    auto failed = zip(left, right);
    // The first error in time wins, not the first in argument order, and the later rejection of
    // left changes nothing.
    right.reject(Error("right", 1));
    left.reject(Error("left", 2));
    ASSERT_TRUE(failed.error());
    EXPECT_EQ(failed.error()->domain(), "right");

    Promise<int> resolvedFromThread;
    auto zipped = zip(resolvedFromThread, Promise<int>::resolved(2));
    std::pair<int, int> delivered{};
    zipped.then([&](const std::pair<int, int>& values) { delivered = values; });
    // join() makes sure the promise is resolved, but the handler still waits on the main queue
    // until the loop runs.
    std::thread([resolvedFromThread] { resolvedFromThread.resolve(1); }).join();
    runUntilIdle();
    EXPECT_EQ(delivered, (std::pair<int, int>(1, 2)));
}
