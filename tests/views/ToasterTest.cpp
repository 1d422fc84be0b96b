/*
 * Runs the toast queue against a test screen and a clock that moves when told to. Toasts are
 * created through the queue, added with a priority, and slide in, wait and slide out as the clock
 * advances; the state changes when a slide starts, while the counted callbacks come when it ends.
 * A slide takes 0.3 s in either direction, which explains most of the steps in these cases. The
 * head of the queue is the toast on screen, the others wait behind it.
 */
#include "ViewsTestFixture.h"

#include "views/settings/ScreenSettings.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "views/toast/Toaster.h"

#include <gmock/gmock.h>

#include <map>

namespace orvanta {
namespace {

using Priority = Toast::ToastPriority;
using ToastState = Toast::ToastState;
using platform::foundation::Date;

class ToasterTest : public testing::ViewsTest {
protected:
    // The root controller has to exist before the queue is made, since the queue is handed it as
    // the place to show toasts.
    void SetUp() override {
        ViewsTest::SetUp();
        showRoot();
        screen = root;
        toaster = std::make_shared<Toaster>(screen);
    }
    // Voice-over and the toast switch are global, so they are put back even after a failed case.
    // The queue goes before the base fixture takes down the screen.
    void TearDown() override {
        ScreenSettings::shared().toastNotificationsEnabled = true;
        platform::ui::Accessibility::setVoiceOverRunning(false);
        toaster.reset();
        ViewsTest::TearDown();
    }
    // Uses the name as the text too and counts the callbacks under it, so two toasts with one name
    // share their counters. The callbacks hold a pointer to the fixture and must not run after it
    // is gone.
    std::shared_ptr<Toast> make(const std::string& name, Priority priority, std::optional<double> duration = {},
                                std::optional<Date> expiry = {}, Toast::ToastType type = Toast::ToastType::genericToast) {
        auto toast = toaster->createToast(name, type, name, priority, expiry, duration,
                                          platform::ui::Color::black(), platform::ui::Color::white(), 1.0,
                                          std::nullopt, std::nullopt);
        toast->didShow = [this, name] { ++shows[name]; };
        toast->didDismiss = [this, name] { ++dismissals[name]; };
        return toast;
    }
    // Lists the names from the head on. A toast without a name appears as an empty string, so it
    // still takes its place in the comparison.
    std::vector<std::string> queue() const {
        std::vector<std::string> names;
        for (const auto& t : toaster->toasts()) names.push_back(t->name.value_or(""));
        return names;
    }
    std::shared_ptr<platform::ui::ViewController> screen;
    std::shared_ptr<Toaster> toaster;
    // Reading a missing name with [] adds it with 0. Tests that compare a whole map therefore
    // avoid asking for a name they expect to be absent.
    std::map<std::string, int> shows;
    std::map<std::string, int> dismissals;
};

TEST_F(ToasterTest, LastInListToastsShowOneAfterAnother) {
    auto a = make("A", Priority::LastInList, 3.0);
    auto b = make("B", Priority::LastInList, 3.0);
    toaster->add(a);
    toaster->add(b);
    // A's state changes as soon as its slide starts; its didShow is counted 0.3 s later. B is left
    // untouched until A is gone.
    EXPECT_EQ(a->state, ToastState::AnimatedIn);
    EXPECT_EQ(b->state, ToastState::Created);
    EXPECT_EQ(a->superview(), screen->view());
    EXPECT_EQ(a->frame().origin.y, 0.0);
    EXPECT_EQ(a->frame().size.width, screen->view()->frame().size.width);
    advance(0.3);
    EXPECT_EQ(shows["A"], 1);
    // Stops just short of A's 3 s. The next step covers the last 0.1 s and the slide-out of 0.3 s,
    // after which A is dead and B has already started.
    advance(2.9);
    EXPECT_EQ(dismissals["A"], 0);
    advance(0.1 + 0.3);
    EXPECT_EQ(dismissals["A"], 1);
    EXPECT_EQ(a->state, ToastState::Dead);
    EXPECT_FALSE(a->superview());
    EXPECT_EQ(b->state, ToastState::AnimatedIn);
    advance(10);
    EXPECT_EQ(shows, (std::map<std::string, int>{{"A", 1}, {"B", 1}}));
    EXPECT_EQ(dismissals, (std::map<std::string, int>{{"A", 1}, {"B", 1}}));
    EXPECT_TRUE(toaster->toasts().empty());
}

TEST_F(ToasterTest, NowOrNeverIsDroppedBehindAnotherAndNeverRepresentsTheHead) {
    // Without a duration A stays until something dismisses it, so it is sure to be in the way of
    // X.
    auto a = make("A", Priority::LastInList);
    toaster->add(a);
    advance(1);
    auto dropped = make("X", Priority::NowOrNever);
    toaster->add(dropped);
    advance(1);
    EXPECT_EQ(queue(), (std::vector<std::string>{"A"}));
    // A toast turned away on arrival keeps its first state; it is not marked dead and its
    // callbacks do not run.
    EXPECT_EQ(dropped->state, ToastState::Created);
    EXPECT_EQ(shows["A"], 1) << "the head is not slid in again";
    EXPECT_EQ(shows["X"], 0);

    toaster->dismissAll();
    advance(1);
    auto alone = make("Y", Priority::NowOrNever);
    toaster->add(alone);
    advance(1);
    EXPECT_EQ(shows["Y"], 1);
}

TEST_F(ToasterTest, NowReplacesTheToastOnScreenAndOnlyTheNewestWaitingNowSurvives) {
    auto a = make("A", Priority::LastInList);
    toaster->add(a);
    advance(1);
    auto b = make("B", Priority::Now);
    toaster->add(b);  // A starts to slide out
    auto c = make("C", Priority::Now);
    toaster->add(c);
    // B was still waiting for A's slide-out when C arrived, so it is discarded without having been
    // shown. A remains in the queue until its slide has ended, which is why the list holds A and
    // C.
    EXPECT_EQ(b->state, ToastState::Dead);
    EXPECT_EQ(queue(), (std::vector<std::string>{"A", "C"}));
    advance(0.3);
    EXPECT_EQ(dismissals["A"], 1);
    EXPECT_EQ(c->state, ToastState::AnimatedIn);
    advance(1);
    EXPECT_EQ(shows, (std::map<std::string, int>{{"A", 1}, {"C", 1}}));
    // Two toasts asked for A's place, but it leaves once. B, which was not on screen, reports no
    // dismissal.
    EXPECT_EQ(dismissals["A"], 1);
    EXPECT_EQ(dismissals["B"], 0);
}

TEST_F(ToasterTest, ExpiredHeadsAreSkippedAndAnExpiryOfNowStillShows) {
    auto a = make("A", Priority::LastInList, std::nullopt, Date(Date::now().timeIntervalSince1970() - 1));
    // Checked when the blocker's 0.3 s slide-out ends: exactly then.
    auto b = make("B", Priority::LastInList, std::nullopt, Date(Date::now().timeIntervalSince1970() + 0.3));
    auto blocker = make("Z", Priority::LastInList);
    // The blocker goes in first, so A and B have to wait and their expiry is judged later than the
    // moment they were added.
    toaster->add(blocker);
    toaster->add(a);
    toaster->add(b);
    toaster->dismiss(blocker);
    advance(0.3);
    // When the slide-out ends, A's expiry lies 1.3 s back and it is skipped. B's equals the
    // current time, which does not count as expired, and it comes in within the same step.
    EXPECT_EQ(a->state, ToastState::Dead);
    EXPECT_EQ(shows["A"], 0);
    EXPECT_EQ(b->state, ToastState::AnimatedIn);
}

TEST_F(ToasterTest, DisplayTimeWithVoiceOverIsAtLeastSixtySeconds) {
    struct Case {
        std::optional<double> duration;
        bool voiceOver;
        double expectedOnScreen;  // 0: stays
    };
    // With voice-over the time is the larger of the duration and 60 s: 3 becomes 60, 90 stays 90.
    // A missing duration and one of 0 both mean that the toast stays, and voice-over does not give
    // it an end.
    for (const Case& c : {Case{3.0, false, 3.0}, Case{3.0, true, 60.0}, Case{90.0, true, 90.0},
                          Case{std::nullopt, true, 0}, Case{0.0, false, 0}}) {
        platform::ui::Accessibility::setVoiceOverRunning(c.voiceOver);
        // Each round reuses the name T, so the count of the round before has to go.
        dismissals.clear();
        auto t = make("T", Priority::LastInList, c.duration);
        toaster->add(t);
        advance(0.3);
        if (c.expectedOnScreen > 0) {
            advance(c.expectedOnScreen - 0.1);
            EXPECT_EQ(dismissals["T"], 0) << c.expectedOnScreen;
            advance(0.1 + 0.3);
            EXPECT_EQ(dismissals["T"], 1) << c.expectedOnScreen;
        } else {
            // Well past the 60 s minimum, so a toast that got a timer by mistake would be gone by
            // now. It is then dismissed to leave the queue empty for the next case.
            advance(500);
            EXPECT_EQ(dismissals["T"], 0);
            toaster->dismissAll();
            advance(0.3);
        }
    }
}

TEST_F(ToasterTest, ALateTimerNeverDismissesTwiceOrSlidesTheNextToastAgain) {
    auto a = make("A", Priority::LastInList, 3.0);
    auto b = make("B", Priority::LastInList, 10.0);
    toaster->add(a);
    toaster->add(b);
    advance(1);
    toaster->dismissToast("A");  // A leaves early; its 3 s timer still runs
    advance(1);
    EXPECT_EQ(b->state, ToastState::AnimatedIn);
    // This is 7 s after A was added, long after its 3 s were over. The timer must find that its
    // toast has left and must not act on B, which has taken the head.
    advance(5);  // A's timer has fired
    EXPECT_EQ(dismissals["A"], 1);
    EXPECT_EQ(shows["B"], 1);
    EXPECT_EQ(b->state, ToastState::AnimatedIn);
    advance(10);
    EXPECT_EQ(dismissals["B"], 1);

    // A toast shown again after a dismissal is not cut short by its first showing's timer.
    auto again = make("R", Priority::LastInList, 5.0);
    toaster->add(again);
    advance(1);
    toaster->dismiss(again);
    advance(1);
    toaster->add(again);
    // Six seconds after the first add, past the first 5 s timer. The second showing began at 2 s,
    // so its own timer is due at about 7 s, and the toast must still be in place.
    advance(4);  // the first timer is due now
    EXPECT_EQ(dismissals["R"], 1);
    EXPECT_EQ(again->state, ToastState::AnimatedIn);
    advance(2);
    EXPECT_EQ(dismissals["R"], 2);
}

TEST_F(ToasterTest, DismissalsByNameTypeToastAndAll) {
    auto onScreen = make("Other", Priority::LastInList);
    auto waiting = make("OffHoursToast", Priority::LastInList, std::nullopt, std::nullopt, Toast::ToastType::offhoursToast);
    auto unnamed = toaster->createToast(std::nullopt, Toast::ToastType::ttrToast, "ttr", Priority::LastInList,
                                        std::nullopt, std::nullopt, platform::ui::Color::black(),
                                        platform::ui::Color::white(), 1.0, std::nullopt, std::nullopt);
    toaster->add(onScreen);
    toaster->add(waiting);
    toaster->add(unnamed);
    advance(1);
    // This toast is waiting, so it leaves the queue at once and without a dismissal callback. The
    // unnamed one does not match and stays, seen as the empty string.
    toaster->dismissToast("OffHoursToast");
    EXPECT_EQ(queue(), (std::vector<std::string>{"Other", ""}));
    EXPECT_EQ(dismissals["OffHoursToast"], 0);

    // The type finds the toast that has no name and could not be reached by one.
    toaster->dismissToasts(Toast::ToastType::ttrToast);
    EXPECT_EQ(queue(), (std::vector<std::string>{"Other"}));
    toaster->dismiss(onScreen);
    advance(0.3);
    EXPECT_EQ(dismissals["Other"], 1);
    EXPECT_TRUE(toaster->toasts().empty());

    auto x = make("X", Priority::LastInList);
    auto y = make("Y", Priority::LastInList);
    auto z = make("Z", Priority::LastInList);
    for (const auto& t : {x, y, z}) toaster->add(t);
    advance(1);
    // X is on screen and slides out with its callback. Y and Z are dropped from the queue, and X's
    // end must not bring either of them in.
    toaster->dismissAll();
    advance(1);
    EXPECT_EQ(shows["X"], 1);
    EXPECT_EQ(dismissals["X"], 1);
    EXPECT_EQ(shows["Y"] + shows["Z"] + dismissals["Y"] + dismissals["Z"], 0);
}

// A toast added while the one before slides out on its own (after a dismissal of all, by name or
// by type) comes in at once; the end of that slide-out leaves it where it is, neither slid in again
// nor given a second display timer.
TEST_F(ToasterTest, AToastShownDuringTheSlideOutBeforeItIsNotSlidInAgain) {
    // The three ways to dismiss the head are kept as functions, so the same timing check runs for
    // each of them.
    const std::vector<std::pair<const char*, std::function<void()>>> leavings = {
        {"all", [this] { toaster->dismissAll(); }},
        {"by name", [this] { toaster->dismissToast("A"); }},
        {"by type", [this] { toaster->dismissToasts(Toast::ToastType::genericToast); }},
    };
    for (const auto& [how, dismiss] : leavings) {
        SCOPED_TRACE(how);
        shows.clear();
        auto a = make("A", Priority::LastInList);
        toaster->add(a);
        advance(1);
        dismiss();
        auto b = make("B", Priority::LastInList, 3.0, {}, Toast::ToastType::offhoursToast);
        toaster->add(b);
        // A's slide-out and B's slide-in start at the same moment and both last 0.3 s, so this is
        // just past the end of both.
        advance(0.31);
        EXPECT_EQ(a->state, ToastState::Dead);
        EXPECT_EQ(shows["B"], 1);
        EXPECT_EQ(b->state, ToastState::AnimatedIn);
        EXPECT_EQ(b->frame().origin.y, 0.0);
        // Now 0.81 s after the add. A second slide-in started by A's end would have finished by
        // about 0.6 s and raised the count to 2.
        advance(0.5);
        EXPECT_EQ(shows["B"], 1) << "slid in once";
        advance(2.6);  // 3 s after its one slide-in
        EXPECT_NE(b->state, ToastState::AnimatedIn);
        advance(1);
        EXPECT_TRUE(toaster->toasts().empty());
    }
}

TEST_F(ToasterTest, DisabledToastsAreNotQueuedAndAPanDismissesTheHead) {
    ScreenSettings::shared().toastNotificationsEnabled = false;
    // Even a toast with priority Now is ignored while the switch is off, and it is not kept for
    // later.
    toaster->add(make("Off", Priority::Now));
    EXPECT_TRUE(toaster->toasts().empty());
    ScreenSettings::shared().toastNotificationsEnabled = true;

    auto a = make("A", Priority::LastInList);
    toaster->add(a);
    advance(1);
    auto pan = a->panGestureRecognizer.lock();
    pan->simulate(platform::ui::GestureRecognizer::State::began, {0, 0});
    pan->simulate(platform::ui::GestureRecognizer::State::ended, {0, -30});
    // The toast needs 0.1 s for its release and then tells the queue, which starts the slide-out.
    // The dismissal is counted after another 0.3 s.
    advance(0.1);
    EXPECT_EQ(a->state, ToastState::AnimatedOut);
    advance(0.3);
    EXPECT_EQ(dismissals["A"], 1);
}

TEST_F(ToasterTest, AContainerResolvedAtEachBannerNeverLosesLaterBanners) {
    std::shared_ptr<platform::ui::ViewController> current;
    // The function is asked again for each toast and reads the variable by reference, so setting
    // the variable later is enough to give the queue a screen.
    auto resolving = std::make_shared<Toaster>([&current] { return current; });
    auto first = resolving->createToast("1", Toast::ToastType::inappNotificationToast, "one", Priority::LastInList,
                                        std::nullopt, 1.0, platform::ui::Color::black(), platform::ui::Color::white(),
                                        1.0, std::nullopt, std::nullopt);
    resolving->add(first);  // no screen at all yet
    EXPECT_EQ(first->state, ToastState::Created);
    // Removes the toast that found no screen, so the second one does not have to wait behind it.
    resolving->dismissAll();
    advance(1);
    current = screen;
    auto second = resolving->createToast("2", Toast::ToastType::inappNotificationToast, "two", Priority::LastInList,
                                         std::nullopt, 1.0, platform::ui::Color::black(), platform::ui::Color::white(),
                                         1.0, std::nullopt, std::nullopt);
    resolving->add(second);
    EXPECT_EQ(second->state, ToastState::AnimatedIn);
    EXPECT_EQ(second->superview(), screen->view());
}

// A slide that never ends (the run loop cleared at a reset) must not keep the toast or the
// queue alive through the animation on the toast's layer.
TEST_F(ToasterTest, ASlideCutOffKeepsNeitherTheToastNorTheQueueAlive) {
    for (const bool slidingOut : {false, true}) {
        // A separate queue with no owner but this variable, so its end can be observed. The name
        // hides the fixture's queue() helper inside the loop.
        auto queue = std::make_shared<Toaster>(screen);
        auto toast = queue->createToast("A", Toast::ToastType::genericToast, "A", Priority::LastInList, std::nullopt,
                                        3.0, platform::ui::Color::black(), platform::ui::Color::white(), 1.0,
                                        std::nullopt, std::nullopt);
        queue->add(toast);
        // The first round cuts the slide-in right at its start. This one lets it finish and stops
        // 0.1 s into the slide-out.
        if (slidingOut) {
            advance(0.3);
            queue->dismissAll();
            advance(0.1);
            ASSERT_EQ(toast->state, ToastState::AnimatedOut);
        }
        // Without an animation on the layer the checks below would pass without testing anything.
        ASSERT_FALSE(toast->layer()->animationKeys().empty());
        std::weak_ptr<Toaster> weakQueue = queue;
        std::weak_ptr<Toast> weakToast = toast;
        // The superview, the local pointers and the run loop's pending work are all let go first.
        // If a weak pointer still finds its object after that, something within the toast, its
        // animation or the queue is holding on to it.
        toast->removeFromSuperview();
        toast.reset();
        queue.reset();
        platform::dispatch::RunLoop::main().clear();
        platform::ui::Accessibility::clearPosted();
        EXPECT_TRUE(weakQueue.expired()) << slidingOut;
        EXPECT_TRUE(weakToast.expired()) << slidingOut;
    }
}

// A banner is as tall as its text wrapped at the screen's width, with the same padding above and
// below: a short text's is lower than a long text's, and every line of a long one on a narrow
// screen lies inside the banner.
TEST_F(ToasterTest, ABannerIsAsTallAsItsTextAtTheScreensWidth) {
    std::string longText;
    for (int i = 0; i < 4; ++i) longText += "An agent will respond tomorrow at 9:00 AM. ";
    std::map<std::pair<double, bool>, double> heights;
    for (const double width : {375.0, 240.0}) {
        for (const bool isLong : {false, true}) {
            const std::string text = isLong ? longText : "Offline";
            SCOPED_TRACE(std::to_string(width) + ": " + text);
            // The width is set before the toast is added, so that the banner is laid out for this
            // screen and not for the one of the round before.
            screen->view()->setFrame(platform::ui::Rect(0, 0, width, 600));
            // A duration of 0 keeps the banner up while it is measured.
            auto toast = toaster->createToast(text, Toast::ToastType::offlineToast, text, Priority::Now, std::nullopt,
                                              0.0, platform::ui::Color::black(), platform::ui::Color::white(), 1.0,
                                              std::nullopt, std::nullopt);
            toaster->add(toast);
            advance(0.3);
            const auto label = toast->label->frame();
            const auto banner = toast->frame();
            EXPECT_EQ(banner.size.width, width);
            EXPECT_GE(label.size.height, toast->label->sizeThatFits({label.size.width, 1e6}).height);
            // The label's minY is the padding above it, and adding it to maxY puts the same amount
            // below. A label from 10 to 30 would need a banner of 30 + 10 = 40.
            EXPECT_DOUBLE_EQ(banner.size.height, label.maxY() + label.minY());
            heights[{width, isLong}] = banner.size.height;
            // Clears the screen and waits out the slide, so the next banner does not queue behind
            // this one.
            toaster->dismissAll();
            advance(1);
        }
    }
    for (const double width : {375.0, 240.0}) EXPECT_LT((heights[{width, false}]), (heights[{width, true}])) << width;
}

TEST_F(ToasterTest, AMissingNibGivesAnUnconfiguredToast) {
    // With no nib to load, createToast still returns an object, so callers need no null check. The
    // name, type and priority passed in are not applied: it keeps its defaults, and with no
    // delegate set its drags reach no queue.
    platform::ui::Nib::unregisterAll();
    auto toast = toaster->createToast("n", Toast::ToastType::offlineToast, "t", Priority::Now, std::nullopt, 1.0,
                                      platform::ui::Color::black(), platform::ui::Color::white(), 1.0, std::nullopt,
                                      std::nullopt);
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->name);
    EXPECT_EQ(toast->type, Toast::ToastType::genericToast);
    EXPECT_EQ(toast->priority, Priority::NowOrNever);
    EXPECT_TRUE(toast->toastDelegate.expired());
}

}  // namespace
}  // namespace orvanta
