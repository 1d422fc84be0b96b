/*
 * Drives the timer with a manual clock, so each advance() decides how far it runs, and checks the
 * count, the end at the duration and the silence after release.
 */
#include "session/support/QVTimer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvanta;

namespace {

class QVTimerTest : public orvanta::testing::ManualClockTest {};

TEST_F(QVTimerTest, CountsUpInHundredthsUntilTheDurationAndStops) {
    std::vector<double> ticks;
    auto timer = std::make_shared<QVTimer>(0.05, 1.0, [&](double elapsed) { ticks.push_back(elapsed); });
    timer->start();
    advance(0.025);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[1], 0.02, 1e-9);
    advance(1.0);
    // Steps of 0.01 reach 0.05 at the fifth tick; a sixth is allowed because summed floating-point
    // steps may fall just short.
    ASSERT_GE(ticks.size(), 5u);
    EXPECT_LE(ticks.size(), 6u);
    EXPECT_GE(ticks.back(), 0.05 - 1e-9);
    const auto count = ticks.size();
    advance(1.0);
    EXPECT_EQ(ticks.size(), count);
}

TEST_F(QVTimerTest, ReleasingTheTimerStopsTheTicks) {
    int ticks = 0;
    auto timer = std::make_shared<QVTimer>(10.0, 0.01, [&](double) { ++ticks; });
    timer->start();
    advance(0.015);
    EXPECT_EQ(ticks, 1);
    timer.reset();
    advance(1.0);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
