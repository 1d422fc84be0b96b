/*
 * Drives a handful of small views without a running app: each fixture builds its view after the
 * base fixture's own set-up, calls it directly or sends it touches, then reads back layers,
 * constraints and labels. Animated changes are followed by moving the test clock with advance and
 * draining queued work with runUntilIdle, so an assertion placed before those calls sees the state
 * while an animation is still going. The scroll button cases also change the main screen's bounds
 * and the shared ScreenSettings, which their fixture puts back afterwards.
 */
#include "ViewsTestFixture.h"

#include "views/settings/ScreenSettings.h"
#include "platform/ui/Screen.h"
#include "platform/ui/animation/BasicAnimation.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/controls/QVRadialProgressBar.h"
#include "views/controls/QVScrollButton.h"

#include <gmock/gmock.h>

namespace orvanta {
namespace {

using platform::ui::Color;
using platform::ui::Rect;

class RadialRingTest : public testing::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        bar = QVRadialProgressBar::make(Rect(0, 0, 40, 40));
    }
    void showAt(double value) {
        bar->show(value, Color::white(), Color::black(), Color::gray(), 4, std::nullopt, 12, Color::black());
    }
    // Gives the value the arc is heading for. While a step animation is on the layer that is the
    // animation's toValue; with no step it is the layer's own strokeEnd. Reading strokeEnd alone
    // would not tell a test what a running step aims at.
    double arcEnd() const {
        auto step = bar->progressLayer->animation(QVRadialProgressBar::stepKey);
        if (!step) return bar->progressLayer->strokeEnd();
        return std::get<double>(*step->toValue);
    }
    std::shared_ptr<QVRadialProgressBar> bar;
};

TEST_F(RadialRingTest, RingGeometryAndTheLoaderBreathing) {
    bar->showLoading(Color::white(), Color::black(), Color::gray(), 4, 12, Color::black());
    EXPECT_TRUE(bar->shouldLoad);
    EXPECT_EQ(bar->progressLayer->lineWidth(), 4.0);
    // A line of width 4 is centred on its path, so in a 40-point view the radius is (40 - 4) / 2 =
    // 18 and the path is 36 wide around x = 20.
    const auto bounds = bar->shapePath.bounds();
    EXPECT_NEAR(bounds.size.width, 36.0, 1e-6);  // radius 18 around the middle
    EXPECT_NEAR(bounds.midX(), 20.0, 1e-6);
    EXPECT_TRUE(bar->layer()->animation(QVRadialProgressBar::breathKey));
    // Loading is started again while it is already on, which must reuse the existing layers
    // instead of stacking new rings on top.
    bar->showLoading(Color::white(), Color::black(), Color::gray(), 4, 12, Color::black());
    EXPECT_EQ(bar->layer()->sublayers().size(), 3u) << "background view and two rings, never more";

    // A line width of 30 is more than this ring can hold and comes out as 20, half the side of the
    // 40-point view.
    bar->showLoading(Color::white(), Color::black(), Color::gray(), 30, 12, Color::black());
    EXPECT_EQ(bar->progressLayer->lineWidth(), 20.0);

    // Showing a value ends the loading state and removes the breathing. The value is expected on
    // strokeEnd itself, with no step to wait for.
    showAt(0.2);
    EXPECT_FALSE(bar->shouldLoad);
    EXPECT_FALSE(bar->layer()->animation(QVRadialProgressBar::breathKey));
    EXPECT_EQ(bar->progressLayer->strokeEnd(), 0.2);
}

TEST_F(RadialRingTest, ProgressOnlyMovesForwardAndNoReportIsLost) {
    showAt(0.0);
    bar->setProgress(0.3);
    EXPECT_EQ(bar->label->text(), "30%");
    EXPECT_EQ(arcEnd(), 0.3);
    // A repeated value and a lower one both leave the progress at 0.3, so reports that arrive
    // twice or out of order cannot pull the ring back.
    bar->setProgress(0.3);
    bar->setProgress(0.1);
    EXPECT_EQ(bar->currentProgress, 0.3);
    bar->setProgress(0.6);  // during the first step: the arc goes on from where it is
    auto step = bar->progressLayer->animation(QVRadialProgressBar::stepKey);
    ASSERT_TRUE(step);
    EXPECT_EQ(std::get<double>(*step->fromValue), 0.3);
    EXPECT_EQ(arcEnd(), 0.6);
    EXPECT_EQ(step->duration, 0.2);
    // Reported while the step to 0.6 is still running. One step lasts 0.2 s, so after that time
    // and a drained queue the ring must have gone on to 1.0 without another call.
    bar->setProgress(1.0);
    advance(0.2);
    runUntilIdle();
    EXPECT_EQ(bar->currentProgress, 1.0) << "the last report is shown";
    EXPECT_EQ(arcEnd(), 1.0);
    EXPECT_EQ(bar->label->text(), "100%");
    EXPECT_FALSE(bar->isAnimating);
    // 45.6 is rounded to the nearest whole number; cutting off the fraction would give 45%.
    EXPECT_EQ(QVRadialProgressBar::percentText(0.456), "46%");
}

// The percentage is drawn in the middle of the ring once a transfer reports one.
TEST_F(RadialRingTest, ThePercentageSitsInTheRingOnceThereIsOne) {
    bar->showLoading(Color::white(), Color::black(), Color::gray(), 4, 12, Color::black());
    ASSERT_TRUE(bar->label);
    EXPECT_TRUE(bar->label->isDescendant(bar.get()));
    EXPECT_EQ(bar->label->alpha(), 0.0) << "no percentage before the first report";
    bar->setProgress(0.42);
    EXPECT_EQ(bar->label->text(), "42%");
    EXPECT_EQ(bar->label->alpha(), 1.0);
    // The label is only known to be some descendant of the bar, so its bounds are converted to the
    // bar's coordinates before the two centres are compared.
    const auto frame = bar->label->convertRectTo(bar->label->bounds(), bar.get());
    EXPECT_EQ(frame.center(), bar->bounds().center());
    EXPECT_EQ(bar->label->font().pointSize(), 12.0);
}

TEST_F(RadialRingTest, DismissFadesAndResets) {
    showAt(0.5);
    bar->dismiss(true);
    // An animated dismissal keeps the progress until the fade is over and resets it together with
    // hiding. Without animation, as further down, both happen before the call returns and the
    // clock need not move.
    EXPECT_EQ(bar->currentProgress, 0.5);
    advance(0.3);
    runUntilIdle();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->currentProgress, 0.0);
    showAt(0.5);
    bar->dismiss(false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->currentProgress, 0.0);
}

// Counts presses instead of keeping a flag, so a second press can be told from the first.
struct Presser : QVScrollButtonDelegate {
    int presses = 0;
    void QVScrollButtonDidPress() override { ++presses; }
};

class ScrollButtonTest : public testing::ViewsTest {
protected:
    // Stands in for loading a nib: both constraints are made and connected first, then
    // awakeFromNib is called by hand. They start with a constant of 0, so the values the tests
    // find later were set by the button. The old screen bounds are saved before being replaced,
    // because the expected widths depend on a 375-point screen.
    void SetUp() override {
        ViewsTest::SetUp();
        screen = platform::ui::Screen::main().bounds();
        platform::ui::Screen::main().setBounds(Rect(0, 0, 375, 667));
        parent = platform::ui::View::make(Rect(0, 0, 375, 667));
        button = std::make_shared<QVScrollButton>(Rect(0, 0, 124, 40));
        button->trailingConstraint = platform::ui::LayoutConstraint::make(button, platform::ui::LayoutAttribute::trailing, 0);
        button->widthConstraint = platform::ui::LayoutConstraint::make(button, platform::ui::LayoutAttribute::width, 0);
        button->awakeFromNib();
        parent->addSubview(button);
        presser = std::make_shared<Presser>();
        button->delegate = presser;
    }
    // The settings object and the main screen outlive a test. A switch left off here would make
    // show, setMessage or showBadge do nothing useful in the next one.
    void TearDown() override {
        auto& config = ScreenSettings::shared();
        config.scrollToBottomButtonEnabled = true;
        config.scrollToBottomButtonMessagePreviewEnabled = true;
        config.unreadMessagesDividerEnabled = true;
        platform::ui::Screen::main().setBounds(screen);
        ViewsTest::TearDown();
    }
    Rect screen;
    std::shared_ptr<platform::ui::View> parent;
    std::shared_ptr<QVScrollButton> button;
    std::shared_ptr<Presser> presser;
};

TEST_F(ScrollButtonTest, WidthLimitsAndTrailingConstants) {
    // The upper limit is half the screen, 375 / 2 = 187.5. The trailing constant below is the
    // difference between the limits, 55 - 187.5 = -132.5.
    EXPECT_EQ(button->maxWidth, 187.5);
    EXPECT_EQ(button->minWidth, 55.0);
    EXPECT_EQ(button->widthConstraint->constant(), 187.5);
    EXPECT_EQ(button->trailingConstraint->constant(), -132.5);
    EXPECT_EQ(button->badgeVerticalCenterConstraint->constant(), -20.0);
    EXPECT_EQ(button->alpha(), 0.0);

    button->show(false);
    EXPECT_FALSE(button->isBadgeShown());
    struct Case {
        std::optional<std::string> preview;
        double trailing;
    };
    // With an empty preview the trailing constant is -0.62 * 124 = -76.88, a share of the button's
    // width; with text it is 0. The badge is hidden at the start of each round because showBadge
    // on a visible badge leaves the constraint alone, and the second case would then keep the
    // first one's value.
    for (const Case& c : {Case{std::string(""), -0.62 * 124}, Case{std::string("hi"), 0.0}}) {
        button->hideBadge(false);
        button->lastMessageLabel->setText(c.preview);
        button->showBadge(5);
        EXPECT_TRUE(button->isBadgeShown());
        EXPECT_DOUBLE_EQ(button->trailingConstraint->constant(), c.trailing);
    }
    button->showBadge(3);  // already shown: only the count changes
    EXPECT_EQ(button->badgeLabel->text(), "3");
    EXPECT_DOUBLE_EQ(button->trailingConstraint->constant(), 0.0);
    EXPECT_EQ(button->badge->layer()->cornerRadius(), 10.0);
    // Even with animation the constant is already back at -132.5 when the call returns; the clock
    // is not moved here.
    button->hideBadge(true);
    EXPECT_EQ(button->trailingConstraint->constant(), -132.5);
}

TEST_F(ScrollButtonTest, ShowHideAndTheirSwitches) {
    button->show(true);
    EXPECT_TRUE(button->isShown);
    EXPECT_EQ(button->alpha(), 1.0);
    button->show(true);
    button->hide(false);
    EXPECT_FALSE(button->isShown);
    EXPECT_EQ(button->alpha(), 0.0);

    // With the switch off, show is refused and the button stays hidden, so the switch has to be
    // turned on again before it can appear.
    ScreenSettings::shared().scrollToBottomButtonEnabled = false;
    button->show(true);
    EXPECT_FALSE(button->isShown);
    ScreenSettings::shared().scrollToBottomButtonEnabled = true;

    button->setMessage("new message");
    EXPECT_EQ(button->lastMessageLabel->text(), "new message");
    // With previews off, setMessage empties the label. Keeping the old text would leave "new
    // message" on a button that should show no preview.
    ScreenSettings::shared().scrollToBottomButtonMessagePreviewEnabled = false;
    button->setMessage("other");
    EXPECT_EQ(button->lastMessageLabel->text(), "");
    // This switch governs the badge: with it off, a count of 2 does not bring the badge up.
    ScreenSettings::shared().unreadMessagesDividerEnabled = false;
    button->showBadge(2);
    EXPECT_FALSE(button->isBadgeShown());
}

TEST_F(ScrollButtonTest, TapTellsTheDelegateClearsThePreviewAndHides) {
    button->show(false);
    button->setMessage("unseen");
    button->showBadge(1);
    // The flags and the preview change during the press itself, while the fade needs 0.2 s. Code
    // that asks isShown therefore gets the new answer before the button has disappeared.
    button->didPress();
    EXPECT_EQ(presser->presses, 1);
    EXPECT_EQ(button->lastMessageLabel->text(), "");
    EXPECT_FALSE(button->isShown);
    EXPECT_FALSE(button->isBadgeShown());
    advance(0.2);
    EXPECT_EQ(button->alpha(), 0.0);
    button->didPress();  // hidden: the delegate still hears it
    EXPECT_EQ(presser->presses, 2);
    EXPECT_FALSE(button->isShown);
}

TEST(CustomResponderTextViewTest, AnOverrideTakesTheChainAndTheMenuUntilItGoes) {
    auto text = std::make_shared<CustomResponderTextView>();
    auto parent = platform::ui::View::make();
    parent->addSubview(text);
    EXPECT_EQ(text->nextResponder(), parent);
    auto pressed = platform::ui::View::make();
    text->overrideNextResponder = pressed;
    EXPECT_EQ(text->nextResponder(), pressed);
    // While an override is set, the text view refuses these editing actions, which keeps its own
    // entries out of the menu meant for the override.
    for (const char* action : {"copy:", "paste:", "select:"}) EXPECT_FALSE(text->canPerformAction(action, {}));
    // Dropping the test's reference is enough to end the override, so the text view must not own
    // it. The chain then leads to the superview again.
    pressed.reset();
    EXPECT_EQ(text->nextResponder(), parent);
}

}  // namespace
}  // namespace orvanta

#include "platform/ui/app/Window.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "views/controls/ChatSeparatorView.h"
#include "views/controls/TouchableScrollView.h"

namespace orvanta {
namespace {

// Keeps the calls in order, so a test can check the whole sequence and notice a missing or doubled
// event.
struct TouchJournal : TouchableScrollViewDelegate {
    std::vector<std::string> events;
    void scrollViewTouchesBegan(const platform::ui::Point&) override { events.push_back("began"); }
    void scrollViewTouchesEnded(const platform::ui::Point&) override { events.push_back("ended"); }
    void scrollViewTouchesMoved(const platform::ui::Point&) override { events.push_back("moved"); }
};

class TouchableScrollViewTest : public testing::ViewsTest {
protected:
    // Touches are sent to the window and find their view from there, so the scroll view must be in
    // the window and cover the points used, such as (10, 10).
    void SetUp() override {
        ViewsTest::SetUp();
        window = platform::ui::Window::make(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        scroll = std::make_shared<TouchableScrollView>(Rect(0, 0, 320, 480));
        window->addSubview(scroll);
    }
    void TearDown() override {
        window.reset();
        ViewsTest::TearDown();
    }
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<TouchableScrollView> scroll;
};

TEST_F(TouchableScrollViewTest, ScrollingStopsWhileAFingerIsDownAndComesBackHoweverTheTouchEnds) {
    auto journal = std::make_shared<TouchJournal>();
    scroll->scrollDelegate = journal;
    auto touch = window->touchDown({10, 10});
    EXPECT_FALSE(scroll->isScrollEnabled);
    touch->moveTo({12, 12});
    touch->lift();
    EXPECT_TRUE(scroll->isScrollEnabled);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"began", "moved", "ended"}));

    auto cancelled = window->touchDown({10, 10});
    cancelled->cancel();
    EXPECT_TRUE(scroll->isScrollEnabled) << "a cancelled touch ends like a lifted one";

    scroll->addGestureRecognizer(platform::ui::PanGestureRecognizer::make());
    auto dragged = window->touchDown({10, 10});
    dragged->moveTo({10, 60});
    dragged->lift();  // the pan took it: the view hears a cancellation
    EXPECT_TRUE(scroll->isScrollEnabled);

    // The delegate is just a listener: the switching of isScrollEnabled has to work the same way
    // without one.
    scroll->scrollDelegate.reset();
    auto silent = window->touchDown({10, 10});
    EXPECT_FALSE(scroll->isScrollEnabled);
    silent->lift();
    EXPECT_TRUE(scroll->isScrollEnabled);
}

TEST_F(TouchableScrollViewTest, ChatSeparatorComesFromItsNibWithTheTitleWidthConstraint) {
    auto objects = platform::ui::Nib::instantiate("ChatSeparator", nullptr, bundleIdentifier);
    auto separator = std::dynamic_pointer_cast<ChatSeparatorView>(objects.at(0));
    ASSERT_TRUE(separator);
    // These views come from the nib, so they are checked before any use; a lost connection then
    // stops the test instead of crashing it.
    ASSERT_TRUE(separator->titleLabel && separator->leftSeparatorView && separator->rightSeparatorView);
    auto width = separator->titleLabel->constraintWithIdentifier("labelWidthConstraint");
    ASSERT_TRUE(width);
    width->setConstant(80);
    // A new constant does not move frames by itself. Marking the view and laying it out at once
    // makes the 80 points visible to the checks below, where each line must end before the title
    // or start after it.
    separator->setNeedsLayout();
    separator->layoutIfNeeded();
    EXPECT_EQ(separator->titleLabel->frame().size.width, 80.0);
    EXPECT_LE(separator->leftSeparatorView->frame().maxX(), separator->titleLabel->frame().minX());
    EXPECT_GE(separator->rightSeparatorView->frame().minX(), separator->titleLabel->frame().maxX());
}

}  // namespace
}  // namespace orvanta
