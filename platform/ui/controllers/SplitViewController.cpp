/*
 * Manages up to two child controllers and decides, from the device idiom and the preferred display
 * mode, which of their views are installed and how wide they are. Setting controllers or loading
 * the view first settles the collapsed state, then installs the columns, and the layout pass gives
 * them their frames. collapsed_ and secondary_ drive all of this, so they must be up to date
 * before installColumns() or childrenForAppearance() runs. Once collapsed, detail content goes
 * onto the primary navigation controller's stack instead of into a second column.
 */
#include "platform/ui/controllers/SplitViewController.h"

#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/views/View.h"

namespace platform::ui {

std::shared_ptr<SplitViewController> SplitViewController::make(
    const std::vector<std::shared_ptr<ViewController>>& controllers) {
    auto split = std::make_shared<SplitViewController>();
    // Done after make_shared because setViewControllers() calls shared_from_this(), which throws
    // while no shared_ptr owns the object.
    split->setViewControllers(controllers);
    return split;
}

std::vector<std::shared_ptr<ViewController>> SplitViewController::viewControllers() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (primary_) out.push_back(primary_);
    if (secondary_) out.push_back(secondary_);
    return out;
}

void SplitViewController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    for (const auto& old : {primary_, secondary_}) {
        if (!old) continue;
        // Same order wherever a child leaves: announce the move, take the view out if it was
        // loaded, then detach. viewIfLoaded() avoids loading a view just to remove it.
        old->willMove(nullptr);
        if (old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
        old->removeFromParent();
    }
    // Entries past the second are ignored: {a, b, c} gives primary a and secondary b, and an empty
    // list clears both.
    primary_ = controllers.size() > 0 ? controllers[0] : nullptr;
    secondary_ = controllers.size() > 1 ? controllers[1] : nullptr;
    for (const auto& c : {primary_, secondary_}) {
        if (!c) continue;
        addChild(c);
        c->didMove(self);
    }
    // A new pair may need merging again, so the delegate gets asked anew. Before the view is
    // loaded this waits for loadView().
    collapseDone_ = false;
    if (isViewLoaded()) {
        collapseIfNeeded();
        installColumns();
    }
}

SplitDisplayMode SplitViewController::displayMode() const {
    // Collapsed reports secondaryOnly although the primary's view is what fills the screen. Code
    // choosing views must therefore test collapsed_ before the mode, as layout and
    // childrenForAppearance() do.
    if (collapsed_) return SplitDisplayMode::secondaryOnly;
    if (preferredDisplayMode == SplitDisplayMode::automatic) return SplitDisplayMode::oneBesideSecondary;
    return preferredDisplayMode;
}

void SplitViewController::collapseIfNeeded() {
    collapsed_ = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::phone;
    // The merge needs both controllers and runs once per setViewControllers() call; collapseDone_
    // stays false while either is absent.
    if (!collapsed_ || collapseDone_ || !secondary_ || !primary_) return;
    collapseDone_ = true;
    auto self = std::static_pointer_cast<SplitViewController>(shared_from_this());
    bool discard = false;
    if (auto d = delegate.lock()) discard = d->collapseSecondary(*self, *secondary_, *primary_);
    // This reference keeps the controller alive once secondary_ is cleared, since its content may
    // still have to be pushed below.
    auto secondary = secondary_;
    secondary->willMove(nullptr);
    if (secondary->isViewLoaded()) secondary->viewIfLoaded()->removeFromSuperview();
    secondary->removeFromParent();
    secondary_ = nullptr;
    if (discard) return;
    // The primary navigation controller shows the secondary's content on top.
    auto nav = std::dynamic_pointer_cast<NavigationController>(primary_);
    if (!nav) return;
    std::shared_ptr<ViewController> detail = secondary;
    if (auto secondaryNav = std::dynamic_pointer_cast<NavigationController>(secondary)) {
        detail = secondaryNav->topViewController();
        if (detail) {
            auto rest = secondaryNav->viewControllers();
            // The top controller leaves its old stack before it is pushed, so it does not sit in
            // two stacks. With a primary stack of [A] and a secondary stack of [X, Y], the result
            // is [A, Y], and [X] stays behind.
            rest.pop_back();
            secondaryNav->setViewControllers(rest, false);
        }
    }
    if (detail) nav->push(detail, false);
}

void SplitViewController::loadView() {
    // The root view must be set first, because installColumns() returns early without one.
    setView(View::make(Screen::main().bounds()));
    collapseIfNeeded();
    installColumns();
}

void SplitViewController::installColumns() {
    auto root = viewIfLoaded();
    if (!root) return;
    for (const auto& c : childrenForAppearance()) {
        auto v = c->view();
        // Views already in place are not added again, so repeated calls are harmless to them.
        if (v->superview() != root) root->addSubview(v);
    }
    root->setNeedsLayout();
}

void SplitViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root) return;
    const Rect b = root->bounds();
    const SplitDisplayMode mode = displayMode();
    if (collapsed_ || !secondary_) {
        if (primary_ && primary_->isViewLoaded()) primary_->viewIfLoaded()->setFrame(b);
        return;
    }
    if (mode == SplitDisplayMode::secondaryOnly) {
        if (secondary_->isViewLoaded()) secondary_->viewIfLoaded()->setFrame(b);
        return;
    }
    // The primary is clamped to the available width, which keeps the secondary's width from going
    // negative. With the default 320, bounds 1024 wide give 320 and 704; bounds 200 wide give 200
    // and 0.
    const double w = std::min(primaryColumnWidth, b.width());
    if (primary_ && primary_->isViewLoaded()) primary_->viewIfLoaded()->setFrame({b.minX(), b.minY(), w, b.height()});
    if (secondary_->isViewLoaded()) {
        secondary_->viewIfLoaded()->setFrame({b.minX() + w, b.minY(), b.width() - w, b.height()});
    }
}

std::vector<std::shared_ptr<ViewController>> SplitViewController::childrenForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> out;
    // With one column, whether by collapsing or for lack of a secondary, the primary is the child
    // that appears, if there is one.
    if (collapsed_ || !secondary_) {
        if (primary_) out.push_back(primary_);
    } else if (displayMode() == SplitDisplayMode::secondaryOnly) {
        out.push_back(secondary_);
    } else {
        if (primary_) out.push_back(primary_);
        out.push_back(secondary_);
    }
    return out;
}

void SplitViewController::showDetailViewController(const std::shared_ptr<ViewController>& controller,
                                                   const std::any&) {
    if (!controller) return;
    auto self = std::static_pointer_cast<SplitViewController>(shared_from_this());
    // The delegate comes first; returning true ends the call with the columns and stacks untouched
    // here.
    if (auto d = delegate.lock(); d && d->showDetail(*self, *controller)) return;
    if (collapsed_) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(primary_);
        if (!nav) {
            // Without a navigation stack to push onto, the detail is shown modally.
            present(controller, true);
            return;
        }
        std::shared_ptr<ViewController> detail = controller;
        if (auto detailNav = std::dynamic_pointer_cast<NavigationController>(controller)) {
            detail = detailNav->topViewController();
            // An empty navigation controller has nothing to show, and returning here also keeps
            // pop_back() off an empty vector.
            if (!detail) return;
            auto rest = detailNav->viewControllers();
            rest.pop_back();
            detailNav->setViewControllers(rest, false);
        }
        nav->push(detail, true);
        return;
    }
    // Side by side: the new secondary replaces the old one.
    auto old = secondary_;
    if (old) {
        old->willMove(nullptr);
        if (old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
        old->removeFromParent();
    }
    // Set before installColumns(), which finds the new column through childrenForAppearance().
    secondary_ = controller;
    addChild(controller);
    if (isViewLoaded()) installColumns();
    controller->didMove(self);
}

}  // namespace platform::ui
