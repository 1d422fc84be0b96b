/*
 * Springs a menu panel open and shut and checks the reports it sends, the container that loads it
 * from a nib and the layer view that draws its bent top edge. Delegate calls and the three blocks
 * given to a toggle write to one event list, so a single comparison covers order and number. Time
 * moves through frames and advance, so checks placed before such a call see the toggle still under
 * way.
 */
#include "ViewsTestFixture.h"

#include "platform/ui/animation/DisplayLink.h"
#include "platform/ui/layers/GraphicsContext.h"
#include "views/menu/NSBouncyLayerView.h"
#include "views/menu/NSBouncyMenu.h"
#include "views/menu/NSBouncyView.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

using ::testing::ElementsAre;

// The vector is borrowed, not owned, so these words fall in sequence with those the toggle blocks
// push.
struct Recorder : NSBouncyViewDelegate {
    std::vector<std::string>* events;
    explicit Recorder(std::vector<std::string>* e) : events(e) {}
    void bouncyViewIsShown(bool shown) override { events->push_back(shown ? "shown" : "grounded"); }
};

class BouncyPanelTest : public testing::ViewsTest {
protected:
    // The panel is taken after awakeFromNib, which supplies it. The recorder then fills the
    // panel's delegate slot, so its reports reach the event list and not the menu.
    void SetUp() override {
        ViewsTest::SetUp();
        menu = std::make_shared<NSBouncyMenu>(platform::ui::Rect(0, 0, 375, 180));
        menu->awakeFromNib();
        panel = menu->bouncyView;
        recorder = std::make_shared<Recorder>(&events);
        panel->delegate = recorder;
    }
    // The blocks capture the fixture and can run long after this call returns, inside a later
    // frames or advance.
    void toggle(bool show) {
        panel->toggleVisibility(
            show, [this] { events.push_back("willStart"); }, [this] { events.push_back("didComplete"); },
            [this] { events.push_back("didFail"); });
    }
    std::shared_ptr<NSBouncyMenu> menu;
    std::shared_ptr<NSBouncyView> panel;
    std::shared_ptr<Recorder> recorder;
    std::vector<std::string> events;
};

TEST_F(BouncyPanelTest, ContainerTakesThePanelFromItsNibAndReportsTheOffset) {
    EXPECT_TRUE(menu->isHidden());
    ASSERT_TRUE(panel->bouncyLayerView);
    EXPECT_EQ(menu->overallOffset, 50.0);
    auto content = platform::ui::View::make();
    panel->setView(content);
    // The content gets 150 of the container's 180 points, the same distance the open panel's
    // constraint shows below.
    EXPECT_EQ(content->frame().size.height, 180.0 - 30.0);
    EXPECT_EQ(content->superview().get(), panel->bouncyLayerView.get());

    // Without a registered nib there is no panel to load; the container must still come up hidden,
    // with offset 0 instead of 50.
    platform::ui::Nib::unregisterAll();
    auto bare = std::make_shared<NSBouncyMenu>(platform::ui::Rect(0, 0, 375, 180));
    bare->awakeFromNib();
    EXPECT_EQ(bare->overallOffset, 0.0);
    EXPECT_TRUE(bare->isHidden());

    menu->bouncyViewIsShown(true);
    EXPECT_FALSE(menu->isHidden());
    menu->bouncyViewIsShown(false);
    EXPECT_TRUE(menu->isHidden());
}

TEST_F(BouncyPanelTest, OpeningThenClosingReportsInOrderAndEachCompletionOnce) {
    toggle(true);
    EXPECT_THAT(events, ElementsAre("willStart"));
    EXPECT_TRUE(panel->isToggling);
    EXPECT_TRUE(panel->isAnimating);
    ASSERT_TRUE(panel->displayLink);

    frames(1.0);
    EXPECT_THAT(events, ElementsAre("willStart", "shown", "didComplete"));
    EXPECT_TRUE(panel->isShown);
    EXPECT_FALSE(panel->isAnimating);
    EXPECT_FALSE(panel->displayLink);
    EXPECT_NEAR(panel->bouncyLayerViewHelperBottomConstraint->constant(), -150.0, 0.5);

    events.clear();
    toggle(false);
    frames(1.0);
    EXPECT_THAT(events, ElementsAre("willStart", "grounded", "didComplete"));
    EXPECT_FALSE(panel->isShown);
    EXPECT_NEAR(panel->bouncyLayerViewHelperBottomConstraint->constant(), 0.0, 0.5);
}

TEST_F(BouncyPanelTest, RequestsThatAgreeWithTheStateOrComeDuringAToggleFail) {
    toggle(false);
    EXPECT_THAT(events, ElementsAre("didFail"));
    events.clear();
    toggle(true);
    // At 0.1 seconds the opening is under way, so the close is refused without cancelling it. The
    // panel ends up open, which is why the last request to open fails too.
    frames(0.1);
    toggle(false);  // both springs still running
    EXPECT_EQ(std::count(events.begin(), events.end(), "didFail"), 1);
    frames(1.0);
    events.clear();
    toggle(true);
    EXPECT_THAT(events, ElementsAre("didFail"));
}

TEST_F(BouncyPanelTest, CompletionsComeEvenWhenNoFrameRanDuringTheSprings) {
    // As while the run loop tracks a scroll: the frame timer does not fire until the end.
    toggle(true);
    // With its link paused, the panel cannot learn from a frame that the springs have settled, yet
    // the completion is due within the second.
    panel->displayLink->setPaused(true);
    advance(1.0);
    EXPECT_THAT(events, ElementsAre("willStart", "shown", "didComplete"));
    EXPECT_FALSE(panel->displayLink);

    events.clear();
    toggle(false);
    panel->displayLink->setPaused(true);
    advance(1.0);
    EXPECT_THAT(events, ElementsAre("willStart", "grounded", "didComplete"));
    // More frames after the close never repeat its completion.
    frames(0.5);
    EXPECT_EQ(std::count(events.begin(), events.end(), "didComplete"), 1);
}

TEST_F(BouncyPanelTest, TheTopEdgeBendsByTheHelpersGap) {
    auto layer = std::make_shared<NSBouncyLayerView>(platform::ui::Rect(0, 0, 100, 180));
    // The control point sits at half the width, 50. A delta of 0 leaves it at y 20, level with
    // both ends; -12 moves it to y 8 and bends the edge.
    for (double delta : {0.0, -12.0}) {
        layer->sideToCenterDelta = delta;
        platform::ui::GraphicsContext context(layer->bounds());
        {
            platform::ui::GraphicsContext::Scope scope(context);
            layer->draw(layer->bounds());
        }
        ASSERT_FALSE(context.operations().empty());
        const auto& path = context.operations().front().path;
        ASSERT_GE(path.elements().size(), 2u);
        EXPECT_EQ(path.elements()[0].point, (platform::ui::Point{0, 20}));
        EXPECT_EQ(path.elements()[1].point, (platform::ui::Point{100, 20}));
        EXPECT_EQ(path.elements()[1].control1, (platform::ui::Point{50, 20 + delta}));
    }
}

}  // namespace
}  // namespace orvanta
