// The host's main loop: a wait ends when its condition holds, however it became true.
#include "facade/MessagingHost.h"

#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanta::testing {
namespace {

using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// Nothing runs on the loop while it waits: neither a condition that time makes true nor one
// another thread makes true without a wake-up keeps it waiting to its limit.
TEST(MessagingHostTest, AWaitEndsSoonAfterItsConditionHoldsWithNoWorkOnTheLoop) {
    platform::dispatch::RunLoop::main().clear();
    constexpr double limit = 20.0;
    const auto start = Steady::now();
    EXPECT_TRUE(MessagingHost::runMainLoopUntil([&] { return secondsSince(start) >= 0.2; }, limit));
    EXPECT_LT(secondsSince(start), limit / 2);

    std::atomic<bool> done{false};
    const auto threadStart = Steady::now();
    std::thread other([&] { done = true; });
    EXPECT_TRUE(MessagingHost::runMainLoopUntil([&] { return done.load(); }, limit));
    other.join();
    EXPECT_LT(secondsSince(threadStart), limit / 2);

    // A condition that never holds still ends at the limit.
    const auto failing = Steady::now();
    EXPECT_FALSE(MessagingHost::runMainLoopUntil([] { return false; }, 0.1));
    EXPECT_GE(secondsSince(failing), 0.1);
}

}  // namespace
}  // namespace orvanta::testing
