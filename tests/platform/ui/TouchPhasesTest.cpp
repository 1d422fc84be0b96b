/*
 * Feeds synthetic touches into a window and checks which touch callbacks the view under the finger
 * receives. PhaseView turns each callback into a string and the test compares the whole list, so a
 * missing, extra or misplaced phase fails it.
 */
#include "UiTestSupport.h"

#include "platform/ui/views/PanGestureRecognizer.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

struct PhaseView : View {
    using View::View;
    std::vector<std::string> phases;
    void touchBegan(const Point& p) override { phases.push_back("began " + std::to_string(int(p.x))); }
    void touchMoved(const Point&) override { phases.push_back("moved"); }
    void touchCancelled() override { phases.push_back("cancelled"); }
    bool touchEnded(const Point&) override {
        phases.push_back("ended");
        return true;
    }
};

class TouchPhasesTest : public orvanta::testing::UiTest {};

TEST_F(TouchPhasesTest, TheHitViewHearsEveryPhaseAndACancellationWhenARecognizerTakesTheTouch) {
    auto window = showWindow();
    // The view starts at x = 100, so a touch at window x = 110 must arrive as 110 - 100 = 10, in
    // the view's own coordinates.
    auto view = std::make_shared<PhaseView>(Rect(100, 0, 100, 100));
    window->addSubview(view);
    auto lifted = window->touchDown({110, 10});
    lifted->moveTo({120, 10});
    lifted->lift();
    EXPECT_EQ(view->phases, (std::vector<std::string>{"began 10", "moved", "ended"}));

    view->phases.clear();
    window->touchDown({110, 10})->cancel();
    EXPECT_EQ(view->phases, (std::vector<std::string>{"began 10", "cancelled"}));

    view->phases.clear();
    view->addGestureRecognizer(PanGestureRecognizer::make());
    auto dragged = window->touchDown({110, 10});
    // This 50-point drag still reaches the view as a move before the recognizer takes the touch;
    // the lift that follows adds no "ended".
    dragged->moveTo({110, 60});
    dragged->lift();
    EXPECT_EQ(view->phases, (std::vector<std::string>{"began 10", "moved", "cancelled"}));
}

}  // namespace
}  // namespace platform::ui
