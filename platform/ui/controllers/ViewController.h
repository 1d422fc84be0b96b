#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/views/Responder.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationController;
class SplitViewController;
class Storyboard;
class StoryboardSegue;
class View;

enum class ModalPresentationStyle {
    fullScreen, pageSheet, formSheet, currentContext, custom, overFullScreen, overCurrentContext, popover,
    automatic
};

enum InterfaceOrientationMask : unsigned {
    InterfaceOrientationMaskPortrait = 1u << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    InterfaceOrientationMaskLandscapeRight = 1u << 3,
    InterfaceOrientationMaskLandscapeLeft = 1u << 4,
    InterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
};

enum class InterfaceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight };

// A screen's controller: it makes its view lazily (loadView, then viewDidLoad) and is told
// of every appearance and disappearance (viewWillAppear / viewDidAppear /
// viewWillDisappear / viewDidDisappear). Controllers present and dismiss others modally,
// contain children, and live in navigation and split controllers and windows.
//
// Timing: a will-callback runs inside the call that starts the change; the
// did-callbacks and completions run when the transition ends, after 0.3 s of clock time
// when animated, else on the next turn of the main queue. The order is: the leaving
// controller's will-disappear, the coming one's will-appear, then the leaving one's
// did-disappear and the coming one's did-appear.
class ViewController : public Responder {
public:
    enum class AppearanceState { disappeared, appearing, appeared, disappearing };

    static constexpr double transitionDuration = 0.3;

    ViewController();
    ~ViewController() override;

    // ---- view ----
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded();
    // Sets the root view (as loadView does); the controller becomes its owner.
    void setView(const std::shared_ptr<View>& view);
    // Makes the root view; the default is a plain view of the screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransition(const Size& /*size*/) {}
    virtual void didReceiveMemoryWarning() {}

    AppearanceState appearanceState() const { return appearance_; }
    // Between viewDidAppear and viewWillDisappear.
    bool isVisible() const { return appearance_ == AppearanceState::appeared; }

    // ---- titles and bars ----
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return navigationItem_; }
    const NavigationItem& navigationItem() const { return navigationItem_; }
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<SplitViewController> splitViewController() const;

    // ---- containment ----
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Adds a child; calls child->willMove(this). The caller adds its view and calls
    // child->didMove(this).
    void addChild(const std::shared_ptr<ViewController>& child);
    // Leaves the parent; calls didMove(nullptr). The caller calls willMove(nullptr) first.
    void removeFromParent();
    virtual void willMove(const std::shared_ptr<ViewController>& /*parent*/) {}
    virtual void didMove(const std::shared_ptr<ViewController>& /*parent*/) {}
    // Replaces one child's view by another's (both children of this controller): the new
    // view takes the old one's place, the two get their appearance callbacks, and the
    // completion gets true once the duration has passed on the clock.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    double duration, unsigned options, const std::function<void()>& animations,
                    std::function<void(bool)> completion);

    // ---- presentation ----
    // Presents modally from the outermost container of this controller. As on the
    // platform, nothing happens (and a warning is recorded) when that controller already
    // presents one, when its view is not in a visible window, or when the controller is
    // already presented.
    void present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, itself. As on the
    // platform, a dismissal asked while that controller (or one it presents) is still being
    // presented over its presenter (full screen) is held and carried out once the presentation
    // has ended, after its completion.
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::fullScreen;
    // True during the presentation or dismissal of this controller or of a parent.
    bool isBeingPresented() const;
    bool isBeingDismissed() const;
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }
    void setMovingToParent(bool moving) { movingToParent_ = moving; }
    void setMovingFromParent(bool moving) { movingFromParent_ = moving; }
    // Presentation warnings recorded by present() (tests read them).
    static const std::vector<std::string>& presentationWarnings();
    static void clearPresentationWarnings();

    // Shows in the context: pushed on a navigation controller, else presented.
    virtual void show(const std::shared_ptr<ViewController>& controller, const std::any& sender = {});
    virtual void showDetailViewController(const std::shared_ptr<ViewController>& controller,
                                          const std::any& sender = {});

    // ---- appearance ----
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Children told of this controller's appearance (default: those whose views are in
    // this controller's view).
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const;
    // The root view is about to enter (onScreen) or leave a visible window outside any
    // controller transition (a child's view added or removed): the appearance follows,
    // will-callback now, did-callback once the view has moved (on the next turn).
    void rootViewWillMove(bool onScreen);
    void rootViewDidMove();

    // ---- storyboard ----
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_.lock(); }
    void setStoryboard(std::weak_ptr<Storyboard> storyboard) { storyboard_ = std::move(storyboard); }
    std::string storyboardIdentifier;
    // Runs the segue registered under the identifier for this controller's scene:
    // shouldPerformSegue, a new destination, prepare, then the segue's perform().
    void performSegue(const std::string& identifier, const std::any& sender = {});
    virtual bool shouldPerformSegue(const std::string& /*identifier*/, const std::any& /*sender*/) { return true; }
    virtual void prepare(StoryboardSegue& /*segue*/, const std::any& /*sender*/) {}

    // ---- status bar and orientation ----
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return InterfaceOrientationMaskAllButUpsideDown; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::portrait;
    }

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool /*animated*/) { editing_ = editing; }

    std::shared_ptr<Responder> nextResponder() const override;
    virtual std::string typeName() const;

protected:
    // Where a transition's did-callbacks go (after the duration, or posted).
    static void afterTransition(bool animated, std::function<void()> work);

private:
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool covers,
                            std::function<void()> completion);

    std::shared_ptr<View> view_;
    std::optional<std::string> title_;
    NavigationItem navigationItem_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // A dismissal asked while this controller was being presented, run when that ends.
    std::function<void()> heldDismissal_;
    std::weak_ptr<View> coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool editing_ = false;
    bool appearanceFollowsView_ = false;
    bool animatedAppearance_ = false;
    AppearanceState appearance_ = AppearanceState::disappeared;
    std::weak_ptr<Storyboard> storyboard_;
};

}  // namespace platform::ui
