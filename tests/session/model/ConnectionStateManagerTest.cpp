/*
 * Drives the shared ConnectionStateManager with posted notifications and a manual clock, and
 * checks both the states its delegate hears and the state it ends in. Notifications take effect
 * before the post returns, so results are checked at once, while timed steps need advance(). The
 * manager is a single instance that outlives each test, so the fixture resets it first.
 */
#include "session/model/ConnectionStateManager.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/ZEMState.h"
#include "platform/foundation/NotificationCenter.h"
#include "session/model/ConnectionStateDelegate.h"
#include "session/support/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using State = ConnectionState;

namespace {

class Screen final : public ConnectionStateDelegate {
public:
    void connectionStateChanged(ConnectionState state) override { heard.push_back(state); }
    std::vector<State> heard;
};

class ConnectionStateManagerTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        logs = LogCapture::install();
        // The delegate is taken away before the state is reset, so a screen from an earlier test
        // hears nothing of it. The new screen is attached last and starts with an empty record.
        manager().setConnectionDelegate({});
        manager().setConnectionState(State::initial);
        runUntilIdle();
        manager().setConnectionDelegate(screen);
    }

    static ConnectionStateManager& manager() { return ConnectionStateManager::instance(); }

    // Takes std::any so that a test can also post values of a wrong type.
    static void postZEMState(std::any value) {
        platform::foundation::NotificationCenter::defaultCenter().post(QVNotificationName::ZEM_STATE_CHANGED, {},
                                                                       {{"state", std::move(value)}});
    }
    static void postProcessFailed() {
        platform::foundation::NotificationCenter::defaultCenter().post(QVNotificationName::CONNECTION_PROCESS_FAILED);
    }
    void startFrom(State state) {
        manager().setConnectionState(state);
        // Entering the starting state may itself reach the screen, so the record is emptied
        // afterwards.
        screen->heard.clear();
    }

    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<LogCapture> logs;
};

// A reachable network starts an attempt from failed but not while one is running. Readiness and
// failure values are reported even when the state stays the same, as in the rows for
// READY_WITH_DATA and NO_SUBSCRIPTION. The clock stands still throughout, so no timed step adds to
// what is heard.
TEST_F(ConnectionStateManagerTest, ReadinessValuesMapToStates) {
    struct Case {
        State from;
        ZEMState value;
        std::vector<State> heard;  // what the screen hears; the manager ends on the last
    } cases[] = {
        {State::initial, ZEMState::IN_PROCESS, {State::connectingSilently}},
        {State::failed, ZEMState::NETWORK_REACHABLE, {State::connectingSilently}},
        {State::connecting, ZEMState::NETWORK_REACHABLE, {}},
        {State::connected, ZEMState::IN_PROCESS, {}},
        {State::initial, ZEMState::READY, {State::connected}},
        {State::connected, ZEMState::READY_WITH_DATA, {State::connected}},
        {State::connecting, ZEMState::NETWORK_UNREACHABLE, {State::failed}},
        {State::failed, ZEMState::NO_SUBSCRIPTION, {State::failed}},
        {State::connected, ZEMState::NDRS_UNREACHABLE, {State::failed}},
        {State::initial, ZEMState::NO_TOKEN, {State::failed}},
        {State::initial, ZEMState::NO_USERID, {State::failed}},
        {State::connected, ZEMState::VALID_SOCKET, {}},
        {State::connected, ZEMState::SDK_ERROR, {}},
        {State::connected, ZEMState::SOCKET_UNREACHABLE, {}},
    };
    for (const auto& c : cases) {
        startFrom(c.from);
        postZEMState(static_cast<int>(rawValue(c.value)));
        EXPECT_EQ(screen->heard, c.heard) << rawValue(c.value);
        EXPECT_EQ(manager().connectionState(), c.heard.empty() ? c.from : c.heard.back()) << rawValue(c.value);
        runUntilIdle();
    }
}

TEST_F(ConnectionStateManagerTest, AStateThatIsNoReadinessValueChangesNothing) {
    // The value 7 means connected, as the last step shows, so the string and the double are
    // refused for their type alone. The bool is refused too, although C++ counts it among the
    // integral types.
    for (std::any value : {std::any(std::string("7")), std::any(9), std::any(-10), std::any(true), std::any(7.0)}) {
        postZEMState(value);
    }
    platform::foundation::NotificationCenter::defaultCenter().post(QVNotificationName::ZEM_STATE_CHANGED);
    EXPECT_TRUE(screen->heard.empty());
    EXPECT_EQ(manager().connectionState(), State::initial);
    postZEMState(7L);  // any integer type carries the value
    EXPECT_EQ(screen->heard, std::vector<State>{State::connected});
}

TEST_F(ConnectionStateManagerTest, AProcessThatGaveUpShowsFailedOnce) {
    postProcessFailed();
    EXPECT_EQ(screen->heard, std::vector<State>{State::failed});
    // A repeated notice is silent, unlike a repeated failure value among the readiness states.
    postProcessFailed();
    EXPECT_EQ(screen->heard, std::vector<State>{State::failed});
    EXPECT_TRUE(logs->contains(LogLevel::DEBUG, "Connection State changed to: failed"));
}

TEST_F(ConnectionStateManagerTest, AnAttemptPassesThroughTheStatesOnItsTimers) {
    postZEMState(static_cast<int>(rawValue(ZEMState::IN_PROCESS)));
    EXPECT_EQ(screen->heard, std::vector<State>{State::connectingSilently});
    // Checks both sides of each deadline: the silent phase ends at 2 seconds, and stillConnecting
    // follows 8 seconds after that, 10 from the start.
    advance(1.99);
    EXPECT_EQ(screen->heard.size(), 1u);
    advance(0.01);
    EXPECT_EQ(screen->heard, (std::vector<State>{State::connectingSilently, State::connecting}));
    advance(7.99);
    EXPECT_EQ(screen->heard.size(), 2u);
    advance(0.01);
    EXPECT_EQ(screen->heard, (std::vector<State>{State::connectingSilently, State::connecting, State::stillConnecting}));
    EXPECT_EQ(manager().connectionState(), State::connecting);  // only the screen hears it
    // The timeline has no further step and does not repeat.
    advance(60);
    EXPECT_EQ(screen->heard.size(), 3u);
}

TEST_F(ConnectionStateManagerTest, ReadyWithinTheSilentPhaseEndsTheTimeline) {
    postZEMState(static_cast<int>(rawValue(ZEMState::IN_PROCESS)));
    advance(1);
    postZEMState(static_cast<int>(rawValue(ZEMState::READY)));
    // Runs past both deadlines, so a timer left over from the attempt would show up as an extra
    // state after connected.
    advance(30);
    EXPECT_EQ(screen->heard, (std::vector<State>{State::connectingSilently, State::connected}));
    EXPECT_EQ(manager().connectionState(), State::connected);
}

TEST_F(ConnectionStateManagerTest, AGoneDelegateIsNotCalled) {
    // The only owner is the temporary, which is gone when the statement ends, so the manager must
    // not keep the delegate alive. The state still changes, and the fixture's screen, now
    // replaced, hears nothing.
    manager().setConnectionDelegate(std::make_shared<Screen>());  // released at once
    postProcessFailed();
    EXPECT_EQ(manager().connectionState(), State::failed);
    EXPECT_TRUE(screen->heard.empty());
}

}  // namespace
