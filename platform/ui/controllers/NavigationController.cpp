/*
 * Keeps a stack of controllers and shows the last one's view beneath a navigation bar. Pushes,
 * pops and whole-stack changes first edit the stack and mark who enters or leaves, then hand over
 * to replaceTop, which informs the delegate, runs the appearance callbacks and swaps the views.
 * Its closing step runs at once off screen and after the transition on screen. A whole-stack
 * change that keeps the same top settles its members itself, without replaceTop.
 */
#include "platform/ui/controllers/NavigationController.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/Screen.h"
#include "platform/ui/views/View.h"

#include <algorithm>

namespace platform::ui {

std::shared_ptr<NavigationController> NavigationController::make(const std::shared_ptr<ViewController>& root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->setViewControllers({root}, false);
    return nav;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    // Made on first use, so the bar can be hidden or configured before the view is loaded.
    if (!bar_) bar_ = std::make_shared<NavigationBar>();
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::loadView() {
    auto root = View::make(Screen::main().bounds());
    setView(root);
    auto bar = navigationBar();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // This controller owns the bar, so a strong capture in the bar's back action would keep both
    // alive for good.
    std::weak_ptr<NavigationController> weak = self;
    bar->backAction = [weak] {
        if (auto nav = weak.lock()) nav->pop(true);
    };
    // The bar goes in before the content because placeContent inserts the content's view below it.
    // Controllers pushed before the view was loaded were not placed then, so the top one is placed
    // now.
    root->addSubview(bar);
    if (auto top = topViewController()) placeContent(top);
    updateBar();
}

bool NavigationController::onScreen() const {
    // In any other state a stack change finishes at once and sends no appearance callbacks.
    return appearanceState() == AppearanceState::appeared || appearanceState() == AppearanceState::appearing;
}

void NavigationController::placeContent(const std::shared_ptr<ViewController>& controller) {
    if (!isViewLoaded() || !controller) return;
    auto root = viewIfLoaded();
    auto content = controller->view();
    content->setFrame(root->bounds());
    if (content->superview() != root) root->insertSubviewBelow(content, bar_.get());
}

void NavigationController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root) return;
    const Rect b = root->bounds();
    // The bar starts below the top safe area while the content fills the whole bounds and runs
    // under it: with an inset of 20, the bar begins at y 20 and the content at 0.
    const double top = root->safeAreaInsets().top;
    if (bar_) bar_->setFrame({0, top, b.width(), NavigationBar::height});
    if (auto c = topViewController(); c && c->isViewLoaded() && c->viewIfLoaded()->superview() == root) {
        c->viewIfLoaded()->setFrame(b);
    }
}

void NavigationController::updateBar() {
    if (!bar_) return;
    std::weak_ptr<ViewController> top, back;
    if (!stack_.empty()) top = stack_.back();
    // For a stack of A, B, C the top is C and back is B; with a single controller back stays
    // empty.
    if (stack_.size() > 1) back = stack_[stack_.size() - 2];
    bar_->setControllers(top, back);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const {
    if (auto top = topViewController()) return {top};
    return {};
}

void NavigationController::push(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller) return;
    // Both checks come before any change, so a rejected push leaves the stack and the children as
    // they were.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        throw InternalInconsistencyException("Pushing the same view controller instance more than once is not supported");
    }
    if (std::dynamic_pointer_cast<NavigationController>(controller)) {
        throw InternalInconsistencyException("Pushing a navigation controller is not supported");
    }
    auto from = topViewController();
    addChild(controller);
    // The flag stays set until the closing step in replaceTop clears it and calls didMove.
    controller->setMovingToParent(true);
    stack_.push_back(controller);
    replaceTop(from, controller, {}, animated, true);
}

std::shared_ptr<ViewController> NavigationController::pop(bool animated) {
    // The root cannot be popped: with one controller or none, the result is null and nothing
    // changes.
    if (stack_.size() <= 1) return nullptr;
    auto leaving = stack_.back();
    // Taken off before replaceTop, which needs the new top as its target and updates the bar from
    // the shortened stack.
    stack_.pop_back();
    leaving->willMove(nullptr);
    leaving->setMovingFromParent(true);
    replaceTop(leaving, stack_.back(), {leaving}, animated, false);
    return leaving;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRoot(bool animated) {
    if (stack_.empty()) return {};
    // The reference into stack_ stays valid in popTo, which erases only the entries after it.
    return popTo(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popTo(const std::shared_ptr<ViewController>& controller,
                                                                          bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // Nothing is popped if the controller is not on the stack or is already the top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Popping A, B, C, D to B returns C and D in stack order. Only D, the old top, goes through a
    // disappearance; C is just detached.
    std::vector<std::shared_ptr<ViewController>> leaving(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (const auto& c : leaving) {
        c->willMove(nullptr);
        c->setMovingFromParent(true);
    }
    replaceTop(from, controller, leaving, animated, false);
    return leaving;
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                              bool animated) {
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    // Replacing A, B with B, C makes A leave and C enter, while B stays a child without being
    // added again.
    for (const auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) leaving.push_back(c);
    }
    for (const auto& c : leaving) {
        c->willMove(nullptr);
        c->setMovingFromParent(true);
    }
    stack_.clear();
    for (const auto& c : controllers) {
        // Null entries and repeats are dropped; the first occurrence of a controller keeps its
        // place.
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
        if (c->parent().get() != this) {
            addChild(c);
            c->setMovingToParent(true);
        }
        stack_.push_back(c);
    }
    auto to = topViewController();
    // With the same top, or an empty stack before and after, there is no transition and the
    // delegate is not called. Controllers that left or entered below the top still need their
    // parent links and moving flags settled here.
    if (from == to) {
        for (const auto& c : leaving) {
            if (c->isViewLoaded()) c->viewIfLoaded()->removeFromSuperview();
            c->removeFromParent();
            c->setMovingFromParent(false);
        }
        for (const auto& c : stack_) {
            if (c->isMovingToParent()) {
                c->setMovingToParent(false);
                c->didMove(std::static_pointer_cast<ViewController>(shared_from_this()));
            }
        }
        updateBar();
        return;
    }
    replaceTop(from, to, leaving, animated, true);
}

void NavigationController::replaceTop(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to,
                                      const std::vector<std::shared_ptr<ViewController>>& leaving, bool animated,
                                      bool) {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Read once and captured by the closing step: the state may change before that runs, and each
    // begin call needs its matching end call.
    const bool visible = onScreen();
    if (auto d = delegate.lock(); d && to) d->willShow(*self, *to, animated);
    if (visible) {
        if (to) to->loadViewIfNeeded();
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    if (to) placeContent(to);
    updateBar();
    // Captures copies and holds the navigation controller strongly, so everything it touches still
    // exists when it runs after the transition.
    auto finish = [self, from, to, leaving, visible, animated] {
        // The old top's view stays in place until now, so it is still there during an animated
        // transition.
        if (from && from != to && from->isViewLoaded()) from->viewIfLoaded()->removeFromSuperview();
        if (visible) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        for (const auto& c : leaving) {
            c->removeFromParent();
            c->setMovingFromParent(false);
        }
        // Goes through the whole stack rather than just the new top, because setViewControllers
        // can bring in several controllers at once.
        for (const auto& c : self->stack_) {
            if (c->isMovingToParent()) {
                c->setMovingToParent(false);
                c->didMove(self);
            }
        }
        if (auto d = self->delegate.lock(); d && to) d->didShow(*self, *to, animated);
    };
    if (visible) {
        afterTransition(animated, finish);
    } else {
        finish();
    }
}

}  // namespace platform::ui
