/*
 * Checks the order of appearance callbacks as controllers are shown, presented, dismissed, pushed,
 * popped, nested and swapped, along with alerts, split views and window resizing. Controllers made
 * by the fixture write their callbacks to one shared journal, and take() empties it, so an
 * expectation covers just what happened since the last one. A transition starts in the calling
 * turn with the will callbacks; the did callbacks and completions follow when its duration has
 * passed, or at runUntilIdle when nothing is animated.
 */
#include "UiTestSupport.h"

#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/SplitViewController.h"

#include <gmock/gmock.h>

using namespace platform::ui;
using orvanta::testing::JournalController;

namespace {

class LifeCycleTest : public orvanta::testing::UiTest {
protected:
    std::shared_ptr<JournalController> make(const std::string& name) {
        return std::make_shared<JournalController>(name, journal);
    }
    std::vector<std::string> take() {
        auto out = *journal;
        journal->clear();
        return out;
    }
    // Shared by the controllers from make(), so entries of several controllers keep their order
    // relative to each other.
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
};

TEST_F(LifeCycleTest, WindowShowsItsRootAndPresentDismissRunInOrder) {
    auto a = make("A");
    auto window = showWindow(a);
    // Loading and viewWillAppear happen inside showWindow; viewDidAppear waits until the loop
    // runs.
    EXPECT_EQ(take(), (std::vector<std::string>{"A.viewDidLoad", "A.viewWillAppear"}));
    runUntilIdle();
    EXPECT_EQ(take(), (std::vector<std::string>{"A.viewDidAppear"}));

    auto b = make("B");
    int presented = 0;
    a->present(b, true, [&] { ++presented; });
    // The new view is loaded first, then the presenter is told it will go, then the newcomer that
    // it will appear.
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_TRUE(b->isBeingPresented());
    advance(ViewController::transitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_EQ(a->viewIfLoaded()->window(), nullptr);  // covered full screen

    // A second presentation from A is refused, as on the platform.
    a->present(make("C"), false);
    EXPECT_THAT(ViewController::presentationWarnings().back(), ::testing::HasSubstr("already presenting"));
    take();

    int dismissed = 0;
    b->dismiss(true, [&] { ++dismissed; });
    // The journal entry carries the word dismissed, which tells this from being covered: A's
    // viewWillDisappear above has no such suffix. A comes back without a second viewDidLoad.
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewWillDisappear dismissed", "A.viewWillAppear"}));
    advance(ViewController::transitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(a->viewIfLoaded()->window(), window);
}

TEST_F(LifeCycleTest, AChildsPresentationGoesThroughItsRootAndItsDismissalUndoesIt) {
    auto root = make("Root");
    auto window = showWindow(root);
    auto child = make("Child");
    root->addChild(child);
    root->view()->addSubview(child->view());
    runUntilIdle();

    auto shown = make("Shown");
    // Asked of the child but recorded on the root, so the child's dismiss below has to find the
    // presentation there.
    child->present(shown, true);
    advance(ViewController::transitionDuration);
    ASSERT_EQ(root->presentedViewController(), shown);

    int dismissed = 0;
    child->dismiss(true, [&] { ++dismissed; });
    advance(ViewController::transitionDuration);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(root->viewIfLoaded()->window(), window);
}

// A dismissal asked while the presentation still runs, whoever asks it and whenever in that time,
// waits for the presentation to end (its completion first) and then undoes it: the root comes
// back into the window instead of being taken out for good.
TEST_F(LifeCycleTest, ADismissalAskedDuringAPresentationIsHeldUntilItEnds) {
    enum class Asker { shown, root, child };
    struct Case {
        const char* name;
        Asker asker;
        bool presentAnimated;
        double askedAfter;  // clock time into the presentation
        bool dismissAnimated;
    };
    const Case cases[] = {
        {"the shown screen, at once", Asker::shown, true, 0.0, true},
        {"the shown screen, midway", Asker::shown, true, 0.1, true},
        {"the root, midway, not animated", Asker::root, true, 0.2, false},
        {"a child of the root, midway", Asker::child, true, 0.1, true},
        {"a child of the root, same turn as an instant presentation", Asker::child, false, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The warnings are static and outlive a test, so earlier ones would break the check for
        // none further down.
        ViewController::clearPresentationWarnings();
        auto root = make("Root");
        auto window = showWindow(root);
        auto child = make("Child");
        root->addChild(child);
        root->view()->addSubview(child->view());
        runUntilIdle();
        take();

        std::vector<std::string> done;
        auto shown = make("Shown");
        child->present(shown, c.presentAnimated, [&] { done.push_back("presented"); });
        // At 0.0 the clock is not moved, so the dismissal is asked in the same turn as the
        // presentation.
        if (c.askedAfter > 0) advance(c.askedAfter);
        const std::shared_ptr<ViewController> asker =
            c.asker == Asker::shown ? std::shared_ptr<ViewController>(shown)
                                    : c.asker == Asker::root ? std::shared_ptr<ViewController>(root) : child;
        asker->dismiss(c.dismissAnimated, [&] { done.push_back("dismissed"); });
        // The repeat is dropped together with its completion: "asked twice" must not turn up in
        // done.
        asker->dismiss(c.dismissAnimated, [&] { done.push_back("asked twice"); });
        // Held, not begun: the shown screen still counts as being presented and not yet as being
        // dismissed.
        EXPECT_TRUE(shown->isBeingPresented());
        EXPECT_FALSE(shown->isBeingDismissed());

        // The presentation ends as it would have; the dismissal begins right after it.
        if (c.presentAnimated) {
            // Runs only the rest of the presentation: asked at 0.1, that is transitionDuration -
            // 0.1, which lands on its end.
            advance(ViewController::transitionDuration - c.askedAfter);
        } else {
            runUntilIdle();
        }
        // An animated dismissal is caught here between its start and its end, when the
        // presentation's completion is the only one run. Without animation it may already be over,
        // so that row is judged by the final state alone.
        if (c.dismissAnimated) {
            EXPECT_EQ(done, std::vector<std::string>{"presented"});
            EXPECT_TRUE(shown->isBeingDismissed());
            EXPECT_EQ(root->viewIfLoaded()->window(), window) << "the root is put back as the dismissal begins";
        }

        // The held dismissal counts its own duration from the end of the presentation, so a full
        // one is needed here.
        advance(ViewController::transitionDuration);
        runUntilIdle();
        EXPECT_EQ(done, (std::vector<std::string>{"presented", "dismissed"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(shown->presentingViewController(), nullptr);
        EXPECT_EQ(shown->viewIfLoaded()->window(), nullptr);
        // One subview means that the shown screen's view is gone and the root's was not added
        // twice.
        ASSERT_EQ(window->subviews().size(), 1u);
        EXPECT_EQ(window->subviews().front(), root->viewIfLoaded());
        EXPECT_EQ(root->appearanceState(), ViewController::AppearanceState::appeared);
        EXPECT_EQ(shown->appearanceState(), ViewController::AppearanceState::disappeared);
        EXPECT_TRUE(ViewController::presentationWarnings().empty());

        // The root presents again as before.
        root->present(make("Again"), false);
        runUntilIdle();
        EXPECT_TRUE(root->presentedViewController());
        root->dismiss(false);
        runUntilIdle();
        window->setHidden(true);
    }

    // Over a presentation that leaves its presenter on screen (an alert), nothing is taken out
    // at its end: a dismissal asked meanwhile goes at once, as before.
    auto root = make("Root");
    auto window = showWindow(root);
    runUntilIdle();
    auto alert = AlertController::make("Title", "Message", AlertControllerStyle::alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::defaultStyle));
    root->present(alert, true);
    advance(0.1);
    int dismissed = 0;
    // Unlike in the rows above, the alert is already being dismissed when this call returns, 0.1
    // into its presentation.
    root->dismiss(true, [&] { ++dismissed; });
    EXPECT_TRUE(alert->isBeingDismissed());
    advance(ViewController::transitionDuration);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(root->viewIfLoaded()->window(), window);
}

// A screen presented over the root, and one presented over it that leaves it on screen, fill the
// window at every size it takes, as the root does; the root, covered meanwhile, has the window's
// size again when it comes back.
TEST_F(LifeCycleTest, PresentedScreensFollowTheirWindowsSizeAsTheRootDoes) {
    auto root = make("Root");
    auto window = showWindow(root);
    runUntilIdle();
    auto shown = make("Shown");
    root->present(shown, false);
    auto over = make("Over");
    over->modalPresentationStyle = ModalPresentationStyle::overFullScreen;
    // Lets the first presentation finish before shown presents in turn, since a controller outside
    // the window hierarchy is refused.
    runUntilIdle();
    shown->present(over, false);
    runUntilIdle();
    ASSERT_EQ(shown->presentedViewController(), over);
    for (const Rect bounds : {Rect{0, 0, 812, 375}, Rect{0, 0, 1200, 500}, Rect{0, 0, 240, 120}}) {
        SCOPED_TRACE(bounds.width());
        window->setFrame(bounds);
        window->layoutIfNeeded();
        EXPECT_EQ(shown->view()->frame(), bounds);
        EXPECT_EQ(over->view()->frame(), bounds);
    }
    // One dismissal at the root ends the presentation although shown still has a screen over it.
    root->dismiss(false);
    runUntilIdle();
    ASSERT_EQ(root->presentedViewController(), nullptr);
    window->layoutIfNeeded();
    EXPECT_EQ(root->view()->frame(), window->bounds());
}

TEST_F(LifeCycleTest, PresentingNeedsAWindowAndAlertsDoNotCoverThePresenter) {
    auto loose = make("loose");
    // loose was never given a window; the refusal shows up as a warning, not as an exception.
    loose->present(make("X"), false);
    EXPECT_THAT(ViewController::presentationWarnings().back(), ::testing::HasSubstr("not in the window hierarchy"));

    auto a = make("A");
    showWindow(a);
    runUntilIdle();
    take();
    auto alert = AlertController::make("Title", "Message", AlertControllerStyle::alert);
    std::vector<std::string> handled;
    alert->addAction(AlertAction::make("OK", AlertActionStyle::defaultStyle, [&](AlertAction& x) { handled.push_back(*x.title()); }));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    // An alert takes one cancel action; a second one throws as it is added, before anything is
    // presented.
    EXPECT_THROW(alert->addAction(AlertAction::make("Again", AlertActionStyle::cancel)), std::logic_error);
    a->present(alert, true);
    advance(ViewController::transitionDuration);
    EXPECT_TRUE(take().empty());  // A stays on screen
    EXPECT_TRUE(alert->tapAction("OK"));
    EXPECT_TRUE(handled.empty());  // the handler runs once the alert is gone
    advance(ViewController::transitionDuration);
    EXPECT_EQ(handled, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    // The choice was made and the alert is gone, so another tap finds nothing to choose and
    // returns false.
    EXPECT_FALSE(alert->tapAction("OK"));
}

// The alert's picture: a rounded panel in the middle of the screen holding its title, message and
// actions one under the other, none over another; a new size of the window keeps it in the
// middle, and a tap on an action's button chooses it.
TEST_F(LifeCycleTest, AnAlertIsAPanelInTheMiddleOfTheScreenAtAnySize) {
    auto a = make("A");
    auto window = showWindow(a);
    runUntilIdle();
    auto alert = AlertController::make("Title", "A message long enough to take more than one line in the panel",
                                       AlertControllerStyle::alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::defaultStyle));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    a->present(alert, false);
    runUntilIdle();
    // The height is set to 400 in both passes, so the panel's middle is expected at 200 whatever
    // the width; 240 is the narrow case.
    for (const double width : {window->bounds().width(), 240.0}) {
        SCOPED_TRACE(width);
        window->setFrame({0, 0, width, 400});
        window->layoutIfNeeded();
        const auto& root = alert->view();
        ASSERT_EQ(root->subviews().size(), 1u);
        const auto& panel = root->subviews().front();
        EXPECT_GT(panel->cornerRadius(), 0);
        EXPECT_TRUE(panel->backgroundColor() && !panel->backgroundColor()->isClear());
        const Rect frame = panel->frame();
        EXPECT_NEAR(frame.midX(), width / 2, 1e-6);
        EXPECT_NEAR(frame.midY(), 200, 1e-6);
        EXPECT_GE(frame.minX(), 0);
        EXPECT_LE(frame.maxX(), width);
        // Title, message, OK and Cancel, in that order; the checks by index below rely on it.
        ASSERT_EQ(panel->subviews().size(), 4u);
        // Lower edge of the row before, in the panel's coordinates. Each row must start at or
        // below it, which rules out overlap, and the last value must still be within the panel's
        // height.
        double bottom = 0;
        for (const auto& row : panel->subviews()) {
            EXPECT_GE(row->frame().minY(), bottom);
            EXPECT_GT(row->frame().height(), 0);
            EXPECT_LE(row->frame().maxX(), frame.width());
            bottom = row->frame().maxY();
        }
        EXPECT_LE(bottom, frame.height());
        // The message takes more than one line, at its full length.
        EXPECT_GT(panel->subviews()[1]->frame().height(), panel->subviews()[0]->frame().height());
    }
    // The last row is the button of Cancel, the action added last.
    const auto cancel = alert->view()->subviews().front()->subviews().back();
    // A null target converts to window coordinates, which tap takes; the button's own frame is
    // relative to the panel.
    const Rect at = cancel->convertRectTo(cancel->bounds(), nullptr);
    window->tap({at.midX(), at.midY()});
    ASSERT_TRUE(alert->chosenAction());
    EXPECT_EQ(alert->chosenAction()->title(), "Cancel");
}

TEST_F(LifeCycleTest, NavigationPushAndPopRunTheCallbacksOfBothControllers) {
    auto root = make("A");
    auto nav = NavigationController::make(root);
    showWindow(nav);
    runUntilIdle();
    EXPECT_EQ(take(), (std::vector<std::string>{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

    auto b = make("B");
    nav->push(b, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    // True only while the push runs: the same call gives false once the transition has ended.
    EXPECT_TRUE(b->isMovingToParent());
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);
    advance(ViewController::transitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_FALSE(b->isMovingToParent());
    // b is on the stack already, and one controller may not be there twice.
    EXPECT_THROW(nav->push(b, false), std::logic_error);

    EXPECT_EQ(nav->pop(true), b);
    // The suffix popped marks leaving the stack for good; being covered by a push gives the plain
    // entry, as for A above.
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewWillDisappear popped", "A.viewWillAppear"}));
    // The stack shrinks in the call itself, while the did callbacks wait for the animation to end.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    advance(ViewController::transitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(nav->pop(true), nullptr);  // the root stays

    // The bar's back button pops.
    nav->push(make("C"), false);
    runUntilIdle();
    EXPECT_TRUE(nav->navigationBar()->pressBackButton());
    runUntilIdle();
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(LifeCycleTest, ChildrenAppearWithTheirViewsAndSplitViewsCollapseOnPhones) {
    auto container = make("Container");
    showWindow(container);
    runUntilIdle();
    take();
    auto child = make("Child");
    container->addChild(child);
    // view() loads the child's view, and its entry into a superview on screen brings the
    // appearance callbacks; nothing here calls them by hand.
    container->view()->addSubview(child->view());
    child->didMove(container);
    runUntilIdle();
    EXPECT_EQ(take(), (std::vector<std::string>{"Child.viewDidLoad", "Child.viewWillAppear", "Child.viewDidAppear"}));
    // Removal mirrors the adding: willMove with null first, then the view, then the link to the
    // parent.
    child->willMove(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParent();
    runUntilIdle();
    EXPECT_EQ(take(), (std::vector<std::string>{"Child.viewWillDisappear", "Child.viewDidDisappear"}));

    class DropEmpty : public SplitViewControllerDelegate {
    public:
        // True tells the split view that the collapse is dealt with, so the secondary is dropped
        // rather than shown on top of the primary.
        bool collapseSecondary(SplitViewController&, ViewController&, ViewController&) override { return true; }
    };
    auto list = make("List");
    auto detail = make("Detail");
    // The first controller is the primary, which stays on collapse; the second is the secondary.
    auto split = SplitViewController::make({NavigationController::make(list), NavigationController::make(detail)});
    auto dropper = std::make_shared<DropEmpty>();
    split->delegate = dropper;
    split->preferredDisplayMode = static_cast<SplitDisplayMode>(2);
    showWindow(split);
    runUntilIdle();
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(split->viewControllers().size(), 1u);
    EXPECT_TRUE(list->isVisible());
    // Dropped in the collapse, the detail screen is never asked for its view.
    EXPECT_FALSE(detail->isViewLoaded());
}

class Sized : public JournalController {
public:
    using JournalController::JournalController;
    std::vector<Size> sizes;
    // Records the size without passing it on to the base class.
    void viewWillTransition(const Size& size) override { sizes.push_back(size); }
};

TEST_F(LifeCycleTest, ChildTransitionsSwapViewsAndRotationReachesTheControllers) {
    auto parent = std::make_shared<Sized>("P", journal);
    auto window = showWindow(parent);
    runUntilIdle();
    auto a = make("A");
    parent->addChild(a);
    parent->view()->addSubview(a->view());
    a->didMove(parent);
    runUntilIdle();
    take();

    auto b = make("B");
    // Both controllers must be children of parent before the swap; the stranger below is not one
    // and is refused with an exception.
    parent->addChild(b);
    std::vector<bool> done;
    // transition moves the views itself: b's is added during this call and a's is gone after the
    // 0.2 have passed, so the test adds no subview for b.
    parent->transition(a, b, 0.2, 0, nullptr, [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(take(), (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_EQ(b->view()->superview(), parent->view());
    advance(0.2);
    EXPECT_EQ(take(), (std::vector<std::string>{"A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_THROW(parent->transition(a, make("stranger"), 0, 0, nullptr, nullptr), std::logic_error);

    window->setFrame({0, 0, 812, 375});
    // One entry in all: showing the window reported no size, and the change arrives within
    // setFrame, before the loop runs again.
    EXPECT_EQ(parent->sizes, (std::vector<Size>{{812, 375}}));
}

}  // namespace
