/*
 * Drives the shared reachability object through its override and checks which changes it
 * announces, then checks how routing table text is judged to hold a default route. The callbacks
 * are posted to the main queue, so events show up only once the test runs the loop. The object is
 * shared by the whole process, so the fixture resets it after each test.
 */
#include "platform/net/Reachability.h"
#include "support/TestSupport.h"

#include <string>
#include <vector>

using platform::net::Reachability;

class ReachabilityTest : public orvanta::testing::ManualClockTest {
protected:
    // The shared object outlives the test, and its callbacks capture the test's locals by
    // reference, so the notifier is stopped before anything else is torn down.
    void TearDown() override {
        Reachability::shared().stopNotifier();
        Reachability::shared().setOverride(std::nullopt);
        ManualClockTest::TearDown();
    }
};

TEST_F(ReachabilityTest, AnnouncesAtStartAndOnEveryChangeOnTheMainQueue) {
    std::vector<std::string> events;
    auto& reachability = Reachability::shared();
    reachability.setOverride(true);
    reachability.setWhenReachable([&] { events.push_back("up"); });
    reachability.setWhenUnreachable([&] { events.push_back("down"); });
    reachability.startNotifier();
    EXPECT_TRUE(events.empty());  // posted, never inline
    runUntilIdle();
    reachability.setOverride(false);
    runUntilIdle();
    // Repeating the same value and letting three poll intervals pass must add no second "down".
    reachability.setOverride(false);
    advance(Reachability::PollInterval * 3);
    reachability.setOverride(true);
    runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"up", "down", "up"}));
}

TEST(DefaultRouteTest, ReadsTheRoutingTable) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    // A default route needs destination 00000000 and the up bit, 1, in the hexadecimal flags: 0003
    // has it, 0002 does not.
    struct Case {
        std::string table;
        bool expected;
    } cases[] = {
        {header + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\n", true},
        {header + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n", false},
        {header + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t0\t00000000\n", false},  // not up
        {header, false},
        {header + "eth0\t00000000\t0102A8C0\tzz\t0\n" + "lo\t00000000\t00000000\t0001\t0\n", false},  // malformed, loopback
    };
    for (const auto& c : cases) EXPECT_EQ(platform::net::hasDefaultRoute(c.table), c.expected) << c.table;
}
