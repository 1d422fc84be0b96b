#include "ConversationScreenFixture.h"

#include "foundation/additions/DateAdditions.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/pacing/TTRUpdater.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "views/settings/ScreenSettings.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "views/toast/Toaster.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class ResponseBannersTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        ScreenSettings::shared().reset();
        CoreSettings::shared().reset();
        ScreenSettings::shared().offHoursTimeZoneName = "UTC";
    }
    void TearDown() override {
        ZEMManager::instance().activeControllersOfBrands.clear();
        ScreenSettings::shared().reset();
        CoreSettings::shared().reset();
        ConversationScreenTest::TearDown();
    }

    std::shared_ptr<QVConversationEntity> showOpenConversation() {
        auto conversation = makeConversation();
        save();
        show();
        return conversation;
    }

    // The banners queued on the screen, by name, the one on screen first.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const auto& toast : screen->toaster()->toasts()) out.push_back(toast->name.value_or("?"));
        return out;
    }
    std::string frontText() {
        const auto& toasts = screen->toaster()->toasts();
        return toasts.empty() ? std::string() : toasts.front()->toastText().value_or("");
    }

    static Date in(double seconds) { return Date(kNow).addingTimeInterval(seconds); }
};

TEST_F(ResponseBannersTest, FixedTextBannerShowsOncePerConversationWithItsToastSettings) {
    auto first = showOpenConversation();
    ScreenSettings::shared().notificationShowDurationInSeconds = 7;
    ScreenSettings::shared().ttrBannerOpacityAlpha = 0.5;

    screen->shouldUpdateTTR(in(600));
    ASSERT_EQ(queued(), std::vector<std::string>{"TTRToast"});
    const auto& toast = screen->toaster()->toasts().front();
    EXPECT_EQ(toast->type, Toast::ToastType::ttrToast);
    EXPECT_EQ(toast->priority, Toast::ToastPriority::Now);
    EXPECT_EQ(toast->duration, 7.0);
    EXPECT_EQ(frontText(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::anAgentWillRespondShortly));
    advance(8);
    EXPECT_TRUE(queued().empty()) << "the banner leaves after its duration";

    // The same conversation again: nothing, with the reason logged by handler id.
    logs->clear();
    screen->shouldUpdateTTR(in(900));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Ignoring TTR - TTR without timestamp already showed for conversation: " +
                                               first->handlerId()));

    // Another conversation of the brand has its own first banner.
    first->setStateRaw(std::string("CLOSE"));
    auto second = makeConversation("C2", kBrandID, "handler-2");
    save();
    screen->shouldUpdateTTR(in(900));
    EXPECT_EQ(queued(), std::vector<std::string>{"TTRToast"});
    EXPECT_EQ(screen->conversationsShowedTTR(), (std::set<std::string>{first->handlerId(), "handler-2"}));
}

TEST_F(ResponseBannersTest, TimedBannerStatesTheTimeLeftEveryTimeAndLeavesTheSetAlone) {
    showOpenConversation();
    ScreenSettings::shared().ttrShouldShowTimestamp = true;
    // A time a few seconds ahead counts as one minute, like a time one minute ahead.
    const auto soon = DateAdditions::timeDelta(in(5));
    ASSERT_TRUE(soon);
    EXPECT_EQ(soon, DateAdditions::timeDelta(in(60)));

    screen->shouldUpdateTTR(in(5));
    EXPECT_EQ(frontText(), LanguagesManager::localizedFormat(QVLanguagesKeys::ttrResponseMessage, {*soon}));
    screen->shouldUpdateTTR(in(3 * 3600));
    advance(0.5);
    // The second replaced the first on screen.
    EXPECT_EQ(queued(), std::vector<std::string>{"TTRToast"});
    EXPECT_EQ(frontText(), LanguagesManager::localizedFormat(QVLanguagesKeys::ttrResponseMessage,
                                                             {*DateAdditions::timeDelta(in(3 * 3600))}));
    EXPECT_TRUE(screen->conversationsShowedTTR().empty());
}

TEST_F(ResponseBannersTest, RefusalsShowNothingAndSayWhy) {
    auto conversation = showOpenConversation();

    // A past time: nothing, the date in the log line.
    screen->shouldUpdateTTR(in(-60));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "TTR '2026-03-02 11:59:00 +0000' is invalid (probably past time)"));
    screen->shouldUpdateTTR(Date(kNow));
    EXPECT_TRUE(queued().empty());

    // The shift banner switched off.
    ScreenSettings::shared().ttrShowShiftBanner = false;
    screen->shouldUpdateTTR(in(600));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Ignoring TTR shift notification - Should show ttr shift config is off"));
    ScreenSettings::shared().ttrShowShiftBanner = true;

    // A brand served by a bot or controller: neither banner, whatever the settings.
    ZEMManager::instance().activeControllersOfBrands.insert(kBrandID);
    screen->shouldUpdateTTR(in(600));
    screen->shouldUpdateOffHours(in(600));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, std::string("Ignoring TTR - brand: ") + kBrandID + " has an active bot/controller"));
    EXPECT_TRUE(logs->has(LogLevel::DEBUG,
                          std::string("Ignoring off hours - brand: ") + kBrandID + " has an active bot/controller"));
    ZEMManager::instance().activeControllersOfBrands.clear();
    // The off hours reported above are over (while they hold no time-to-respond banner shows).
    screen->shouldUpdateOffHours(std::nullopt);

    // Toasts switched off: nothing shows, yet the fixed banner counts as given for this screen.
    ScreenSettings::shared().toastNotificationsEnabled = false;
    screen->shouldUpdateTTR(in(600));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(screen->conversationsShowedTTR().contains(conversation->handlerId()));
    ScreenSettings::shared().toastNotificationsEnabled = true;
    screen->shouldUpdateTTR(in(600));
    EXPECT_TRUE(queued().empty());
}

TEST_F(ResponseBannersTest, ScreenWithoutConversationShowsNoBanner) {
    screen = makeScreen();  // never shown: its query has no conversation
    screen->shouldUpdateTTR(in(600));
    screen->shouldUpdateOffHours(in(600));
    EXPECT_TRUE(screen->toaster()->toasts().empty());
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "Ignoring TTR - IDLE conversation: nil"), 2u);
}

TEST_F(ResponseBannersTest, OffHoursBannerSaysTodayTomorrowOrTheDateAndStaysUntilTheEnd) {
    showOpenConversation();
    struct Case {
        double ahead;
        const char* prefix;
    };
    // kNow is noon UTC.
    for (const auto& c : std::vector<Case>{{3600, "An agent will respond today at "},
                                           {26 * 3600, "An agent will respond tomorrow at "},
                                           {3 * 86400, "An agent will respond on "}}) {
        screen->shouldUpdateOffHours(in(c.ahead));
        const auto& toast = screen->toaster()->toasts().back();
        EXPECT_EQ(toast->name, std::string("OffHoursToast"));
        EXPECT_EQ(toast->type, Toast::ToastType::offhoursToast);
        EXPECT_EQ(toast->priority, Toast::ToastPriority::LastInList);
        EXPECT_EQ(toast->toastText().value_or("").rfind(c.prefix, 0), 0u) << toast->toastText().value_or("");
    }
    // One banner, naming the end said last; it does not leave by itself before that end.
    advance(120);
    EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
    EXPECT_EQ(frontText(), UITimestampsFormatter::getOffhoursText(in(3 * 86400)));

    // A banner of priority Now takes the screen; the off-hours ones wait.
    screen->connectionStateChanged(ConnectionState::connecting);
    advance(0.5);
    ASSERT_FALSE(queued().empty());
    EXPECT_EQ(queued().front(), "ConnectingToast");

    // The period is over: every off-hours banner goes, even with the banner switched off.
    ScreenSettings::shared().showOffHoursBanner = false;
    screen->shouldUpdateOffHours(std::nullopt);
    advance(0.5);
    EXPECT_EQ(queued(), std::vector<std::string>{"ConnectingToast"});
    screen->shouldUpdateOffHours(in(3600));
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Ignoring off hours notification - Should show OFF HOURS config is off"));
    EXPECT_EQ(queued(), std::vector<std::string>{"ConnectingToast"});
}

TEST_F(ResponseBannersTest, ThePacerOfTheScreenRaisesTheBanners) {
    auto conversation = showOpenConversation();
    ASSERT_TRUE(screen->ttrUpdater);
    EXPECT_EQ(screen->ttrUpdater->delegate.lock(), std::static_pointer_cast<TTRUpdaterDelegate>(screen));

    screen->didReceiveTTRUpdate(conversation, TTRModel(in(1800), std::nullopt, std::nullopt, in(7200)));
    runUntilIdle();
    EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});

    // Off hours are over: the banner goes and the first time-to-respond banner follows its delay.
    screen->didReceiveTTRUpdate(conversation, TTRModel(in(1800)));
    runUntilIdle();
    advance(0.5);
    EXPECT_TRUE(queued().empty());
    advance(CoreSettings::shared().ttrFirstTimeDelay + 1);
    EXPECT_EQ(queued(), std::vector<std::string>{"TTRToast"});
}

// The pacer's first wait began before the brand went off hours: when it ends, no "shortly" (nor a
// time left) contradicts the off-hours banner, which stays; once the off hours are over, the
// pacer's banner shows as before.
TEST_F(ResponseBannersTest, NoTimeToRespondBannerWhileOffHoursHold) {
    auto conversation = showOpenConversation();
    screen->didReceiveTTRUpdate(conversation, TTRModel(in(600)));
    runUntilIdle();
    screen->didReceiveTTRUpdate(conversation, TTRModel(in(3600), std::nullopt, std::nullopt, in(3600)));
    runUntilIdle();
    advance(CoreSettings::shared().ttrFirstTimeDelay + 1);
    EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
    EXPECT_EQ(frontText().rfind("An agent will respond today at ", 0), 0u) << frontText();

    for (const bool timestamp : {false, true}) {
        ScreenSettings::shared().ttrShouldShowTimestamp = timestamp;
        screen->shouldUpdateTTR(in(600));
        advance(0.5);
        EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"}) << timestamp;
    }
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Ignoring TTR - off hours until '2026-03-02 13:00:00 +0000'"));
    EXPECT_TRUE(screen->conversationsShowedTTR().empty()) << "the banner without time was not given";

    ScreenSettings::shared().ttrShouldShowTimestamp = false;
    screen->didReceiveTTRUpdate(conversation, TTRModel(in(600)));
    runUntilIdle();
    advance(CoreSettings::shared().ttrFirstTimeDelay + 1);
    EXPECT_EQ(queued(), std::vector<std::string>{"TTRToast"});
    EXPECT_EQ(frontText(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::anAgentWillRespondShortly));
}

// While off hours hold, their banner comes back on screen when what took it away has gone, or,
// when the person swiped it away, when the screen shows again; once the off hours are reported
// over, nothing brings it back.
TEST_F(ResponseBannersTest, TheOffHoursBannerComesBackWhileOffHoursHold) {
    auto conversation = showOpenConversation();
    screen->didReceiveTTRUpdate(conversation, TTRModel(in(3600), std::nullopt, std::nullopt, in(3600)));
    runUntilIdle();
    advance(1);
    const auto offHoursOnScreen = [&] {
        const auto& toasts = screen->toaster()->toasts();
        return queued() == std::vector<std::string>{"OffHoursToast"} &&
               toasts.front()->state == Toast::ToastState::AnimatedIn && toasts.front()->superview() == screen->view() &&
               frontText().rfind("An agent will respond today at ", 0) == 0;
    };
    ASSERT_TRUE(offHoursOnScreen());
    const auto cover = [&] {
        screen->present(std::make_shared<platform::ui::ViewController>(), false);
        runUntilIdle();
    };
    const auto uncover = [&] {
        screen->dismiss(false);
        runUntilIdle();
    };
    const auto swipe = [&] {
        auto pan = screen->toaster()->toasts().front()->panGestureRecognizer.lock();
        pan->simulate(platform::ui::GestureRecognizer::State::began, {0, 0});
        pan->simulate(platform::ui::GestureRecognizer::State::ended, {0, -30});
    };
    const auto state = [&](ConnectionState to) { return [this, to] { screen->connectionStateChanged(to); }; };
    struct Road {
        const char* name;
        // Whether the banner is off the screen between the two.
        bool gone;
        std::vector<std::function<void()>> away;
        std::vector<std::function<void()>> back;
    };
    // A screen registering again is told at once that the session is connected.
    const std::vector<Road> roads = {
        {"a connecting banner, then connected", true, {state(ConnectionState::connecting)}, {state(ConnectionState::connected)}},
        {"offline, then connected", true, {state(ConnectionState::noNetwork)}, {state(ConnectionState::connected)}},
        {"a failed connection, then connected", true, {state(ConnectionState::failed)}, {state(ConnectionState::connected)}},
        {"connected again", false, {}, {state(ConnectionState::connected)}},
        {"the photo library over the screen and back", false, {cover}, {uncover, state(ConnectionState::connected)}},
        {"swiped away, then the screen shows again",
         true,
         {swipe, state(ConnectionState::connecting), state(ConnectionState::connected)},
         {cover, uncover}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        for (const auto& step : road.away) {
            step();
            advance(1);
        }
        if (road.gone) {
            EXPECT_FALSE(offHoursOnScreen());
        }
        for (const auto& step : road.back) {
            step();
            advance(1);
        }
        EXPECT_TRUE(offHoursOnScreen()) << ::testing::PrintToString(queued());
    }

    screen->didReceiveTTRUpdate(conversation, TTRModel(in(600)));
    runUntilIdle();
    advance(1);
    EXPECT_TRUE(queued().empty());
    screen->connectionStateChanged(ConnectionState::connected);
    cover();
    uncover();
    advance(1);
    EXPECT_TRUE(queued().empty());
}

// Off hours that end at 12:01:02: their banner, "today at 12:01 PM", leaves at that time without
// waiting for the back end to report the period over; nothing brings it back (a connection banner
// come and gone, the photo library over the screen and back), and a time-to-respond banner may take
// its place as usual.
TEST_F(ResponseBannersTest, TheOffHoursBannerLeavesWhenTheOffHoursEnd) {
    auto conversation = showOpenConversation();
    const Date end = in(62);
    screen->didReceiveTTRUpdate(conversation, TTRModel(end, std::nullopt, std::nullopt, end));
    runUntilIdle();
    advance(1);
    ASSERT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
    EXPECT_EQ(frontText().rfind("An agent will respond today at 12:01", 0), 0u) << frontText();
    auto banner = screen->toaster()->toasts().front();

    advance(60);  // 12:01:01
    EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"}) << "the off hours still hold";
    advance(1.5);  // the end and the banner's way out
    EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
    EXPECT_FALSE(banner->superview()) << "the banner is off the screen";

    screen->connectionStateChanged(ConnectionState::connecting);
    advance(1);
    screen->connectionStateChanged(ConnectionState::connected);
    advance(1);
    screen->present(std::make_shared<platform::ui::ViewController>(), false);
    runUntilIdle();
    screen->dismiss(false);
    runUntilIdle();
    advance(1);
    EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());

    screen->didReceiveTTRUpdate(conversation, TTRModel(in(600)));
    runUntilIdle();
    advance(CoreSettings::shared().ttrFirstTimeDelay + 1);
    EXPECT_EQ(queued(), std::vector<std::string>{"TTRToast"});
    EXPECT_EQ(frontText(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::anAgentWillRespondShortly));
}

// Off hours moved while their banner shows, later or earlier: at once the one banner names the new
// end, in its place on screen (no second banner, no slide out and in), and it leaves at that end,
// not at the one it named first.
TEST_F(ResponseBannersTest, OffHoursMovedShowTheirNewEndAtOnceInTheirOneBanner) {
    auto conversation = showOpenConversation();
    const auto report = [&](Date end) {
        screen->didReceiveTTRUpdate(conversation, TTRModel(end, std::nullopt, std::nullopt, end));
        runUntilIdle();
    };
    struct Move {
        const char* name;
        double first;
        double then;
    };
    // The ends in seconds from the clock when the move's case begins.
    for (const auto& move : {Move{"later", 62, 182}, Move{"earlier", 182, 62}, Move{"earlier, then back", 182, 62}}) {
        SCOPED_TRACE(move.name);
        const Date start = Date::now();
        const Date first = start.addingTimeInterval(move.first);
        const Date then = start.addingTimeInterval(move.then);
        report(first);
        advance(1);
        ASSERT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
        const auto banner = screen->toaster()->toasts().front();
        ASSERT_EQ(banner->state, Toast::ToastState::AnimatedIn);
        EXPECT_EQ(frontText(), UITimestampsFormatter::getOffhoursText(first));

        report(then);
        EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
        EXPECT_EQ(screen->toaster()->toasts().front(), banner);
        EXPECT_EQ(banner->state, Toast::ToastState::AnimatedIn);
        EXPECT_EQ(frontText(), UITimestampsFormatter::getOffhoursText(then));
        EXPECT_EQ(banner->superview(), screen->view());
        // Its height follows its new text.
        EXPECT_EQ(banner->frame().height(), banner->sizeThatFits({banner->frame().width(), 0}).height);
        if (std::string(move.name) == "earlier, then back") {
            // The same end again changes nothing; the first end again is the newest said.
            report(then);
            report(first);
            EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
            EXPECT_EQ(frontText(), UITimestampsFormatter::getOffhoursText(first));
            advance(move.then + 1);
            EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"}) << "it left at the end it named before";
            advance(move.first - move.then + 1);
            EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
            continue;
        }
        advance(move.then - 1 - Date::now().timeIntervalSince(start));
        EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
        EXPECT_EQ(frontText(), UITimestampsFormatter::getOffhoursText(then));
        advance(2);
        EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
        EXPECT_FALSE(banner->superview());
        // Past the end it named first: nothing comes back.
        advance(std::max(0.0, move.first - move.then) + 1);
        EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
    }
}

// The back end says the off hours are over with no time to respond to report: the banner leaves at
// once and nothing brings it back; the end of another conversation's off hours leaves it alone.
TEST_F(ResponseBannersTest, OffHoursTheBackEndEndsTakeTheirBannerAway) {
    auto conversation = showOpenConversation();
    screen->didReceiveTTRUpdate(conversation, TTRModel(in(3600), std::nullopt, std::nullopt, in(3600)));
    runUntilIdle();
    advance(1);
    ASSERT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});

    auto other = makeConversation(std::string("C-other"), "brand-other", "H-other");
    save();
    screen->offHoursDidEnd(other);
    advance(1);
    EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"}) << "another conversation's off hours ended";

    screen->offHoursDidEnd(conversation);
    advance(Toaster::slideDuration + 0.1);
    EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
    screen->connectionStateChanged(ConnectionState::connecting);
    advance(1);
    screen->connectionStateChanged(ConnectionState::connected);
    advance(1);
    EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
}

// A move told while a connection banner covers the off-hours one: the off-hours banner comes back
// naming the new end.
TEST_F(ResponseBannersTest, OffHoursMovedWhileCoveredComeBackNamingTheirNewEnd) {
    auto conversation = showOpenConversation();
    const auto report = [&](Date end) {
        screen->didReceiveTTRUpdate(conversation, TTRModel(end, std::nullopt, std::nullopt, end));
        runUntilIdle();
    };
    report(in(182));
    advance(1);
    screen->connectionStateChanged(ConnectionState::connecting);
    advance(0.1);
    report(in(62));  // while the off-hours banner slides out
    advance(1);
    report(in(122));  // while it waits behind the connection banner
    screen->connectionStateChanged(ConnectionState::connected);
    advance(1);
    ASSERT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
    EXPECT_EQ(frontText(), UITimestampsFormatter::getOffhoursText(in(122)));
    advance(121 - Date::now().timeIntervalSince(Date(kNow)));
    EXPECT_EQ(queued(), std::vector<std::string>{"OffHoursToast"});
    advance(2);
    EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());
}

}  // namespace
}  // namespace orvanta::testing
