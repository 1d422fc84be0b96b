/*
 * Checks an alert helper that takes a controller, texts, two button titles and an action, and
 * presents the alert later from the main queue. The fixture puts a controller in a window, and its
 * show method asks for the alert, drains the queue and lets the presentation finish. Tests then
 * tap buttons by index and advance the clock until the alert has closed. The counter performed
 * records how often the action ran.
 */
#include "UikitTestSupport.h"
#include "foundation/uikit/UIAdapterDelegateAlert.h"
#include "platform/ui/controllers/AlertController.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::ViewController;

class DefaultAlertTest : public orvanta::testing::UikitTest {
protected:
    void SetUp() override {
        UikitTest::SetUp();
        screen = std::make_shared<ViewController>();
        showWindow(screen);
    }

    // Returns null if what ends up presented is not an alert, so callers assert on the result
    // before using it. Nothing may be presented when it is called, because that is checked right
    // after the request.
    std::shared_ptr<AlertController> show() {
        orvanta::UIAdapterDelegateAlert::buttonTappedDisplayAlert(screen, "End the conversation?", "It will be closed.",
                                                                  "Resolve", "Cancel", [this] { ++performed; });
        EXPECT_EQ(screen->presentedViewController(), nullptr);  // nothing before the main queue runs
        runUntilIdle();
        // Draining the queue starts the presentation; the clock must then pass the transition time
        // for it to complete.
        advance(ViewController::transitionDuration);
        return std::dynamic_pointer_cast<AlertController>(screen->presentedViewController());
    }

    std::shared_ptr<ViewController> screen;
    int performed = 0;
};

TEST_F(DefaultAlertTest, ShowsTwoDefaultButtonsLaterOnTheMainQueue) {
    const auto alert = show();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "End the conversation?");
    EXPECT_EQ(alert->message(), "It will be closed.");
    EXPECT_EQ(alert->preferredStyle(), platform::ui::AlertControllerStyle::alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "Resolve");
    EXPECT_EQ(alert->actions()[1]->title(), "Cancel");
    // The second button has the default style as well, although its title is Cancel.
    for (const auto& action : alert->actions()) EXPECT_EQ(action->style(), AlertActionStyle::defaultStyle);
}

TEST_F(DefaultAlertTest, OnlyTheFirstButtonRunsTheActionAndOnlyOnce) {
    auto alert = show();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->tapAction(1));
    // Lets the dismissal finish. Without it the second call to show would find the first alert
    // still presented.
    advance(1.0);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(performed, 0);

    alert = show();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->tapAction(0));
    // The first tap was accepted and began the closing, so a second one is refused. That keeps
    // performed at 1 even when a button is tapped twice quickly.
    EXPECT_FALSE(alert->tapAction(0));  // already closing
    advance(1.0);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(performed, 1);
}

TEST_F(DefaultAlertTest, MayBeAskedForFromAnotherThread) {
    std::thread caller([this] {
        orvanta::UIAdapterDelegateAlert::buttonTappedDisplayAlert(screen, "Clear history?", "", "Clear", "Cancel", {});
    });
    // Joining first makes sure the request is already queued when the queue is drained, and that
    // the other thread no longer touches the fixture.
    caller.join();
    runUntilIdle();
    advance(ViewController::transitionDuration);
    const auto alert = std::dynamic_pointer_cast<AlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->tapAction(0));  // no action given: closing is all it does
    advance(1.0);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
