/*
 * Runs a controller's life: it builds the view on first use, keeps the tree of parents and
 * children, presents and dismisses modally, and drives the appearance callbacks. One appearance
 * state per controller ties these together: beginAppearanceTransition runs the will-callback, the
 * views are moved, and endAppearanceTransition runs the did-callback later, from the clock delay
 * or the main queue. Presentation always starts at the outermost parent, which owns the presented
 * controller, while the link back is weak. Most of these methods call shared_from_this(), so a
 * controller must be held by a shared_ptr before they are used.
 */
#include "platform/ui/controllers/ViewController.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TypeName.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/SplitViewController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/StoryboardSegue.h"
#include "platform/ui/views/View.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace platform::ui {

namespace {

std::vector<std::string>& warnings() {
    // Never destroyed: objects that go at exit may still use it.
    static std::vector<std::string>& list = *new std::vector<std::string>();
    return list;
}

void warn(const std::string& text) {
    // The list grows with each refused presentation until clearPresentationWarnings() empties it.
    warnings().push_back(text);
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

// Decides whether the presenter's view is taken out of its superview, and the presenter told that
// it disappears. For the other styles, automatic among them, the presenter stays in place and gets
// no appearance callbacks.
bool covers(ModalPresentationStyle style) {
    return style == ModalPresentationStyle::fullScreen || style == ModalPresentationStyle::currentContext;
}

std::string describe(const ViewController& c) { return "<" + c.typeName() + ">"; }

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // A view held elsewhere can outlive its controller, so the link back is cleared.
    if (view_) view_->setOwningViewController({});
}

// ---- view -----------------------------------------------------------------------------

std::shared_ptr<View> ViewController::view() {
    // The view is set before viewDidLoad runs, so a viewDidLoad that calls view() gets the view
    // instead of loading again. A loadView override must not call view() before setView(), as that
    // would recurse.
    if (!view_) {
        loadView();
        // For a loadView override that sets no view.
        if (!view_) setView(View::make(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadViewIfNeeded() { view(); }

void ViewController::setView(const std::shared_ptr<View>& view) {
    // The old link goes before the new one is made; in the other order, setting the same view
    // again would leave it without an owner.
    if (view_) view_->setOwningViewController({});
    view_ = view;
    if (view_) view_->setOwningViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
}

void ViewController::loadView() { setView(View::make(Screen::main().bounds())); }

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = title;
    // The navigation item's own title is overwritten too, so a different bar title has to be set
    // after this call.
    navigationItem_.title = std::move(title);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller does not find itself, and the
    // nearest enclosing one wins.
    for (auto c = parent(); c; c = c->parent()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) return nav;
    }
    return nullptr;
}

std::shared_ptr<SplitViewController> ViewController::splitViewController() const {
    for (auto c = parent(); c; c = c->parent()) {
        if (auto split = std::dynamic_pointer_cast<SplitViewController>(c)) return split;
    }
    return nullptr;
}

// ---- containment ----------------------------------------------------------------------

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // Adding a child twice does nothing: no second willMove and no duplicate entry in children_.
    if (child->parent() == self) return;
    // A child taken from another parent hears willMove(nullptr), didMove(nullptr), then
    // willMove(self). The old parent must let go first, or the child would stand in two lists.
    if (auto old = child->parent()) {
        child->willMove(nullptr);
        child->removeFromParent();
    }
    child->willMove(self);
    children_.push_back(child);
    child->parent_ = self;
}

void ViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference to this controller; self keeps it alive
    // through the erase and the didMove call.
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // Cleared before didMove, so parent() is already null inside the callback.
    parent_.reset();
    didMove(nullptr);
}

void ViewController::transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                double duration, unsigned options, const std::function<void()>& animations,
                                std::function<void(bool)> completion) {
    if (!from || !to || from->parent().get() != this || to->parent().get() != this) {
        throw InternalInconsistencyException(
            "Children view controllers " + (from ? describe(*from) : std::string("nil")) + " and " +
            (to ? describe(*to) : std::string("nil")) +
            " must have a common parent view controller when calling transitionFromViewController");
    }
    auto container = from->view()->superview();
    to->loadViewIfNeeded();
    // Taken once, before the states change, and captured by finish so that begin and end calls
    // stay paired. When the old child is not on screen the views are swapped without appearance
    // callbacks.
    const bool onScreen = from->appearanceState() == AppearanceState::appeared ||
                          from->appearanceState() == AppearanceState::appearing;
    if (onScreen) {
        from->beginAppearanceTransition(false, duration > 0);
        to->beginAppearanceTransition(true, duration > 0);
    }
    // The new view lies above the old one, which stays until finish removes it, so both are there
    // while the animations run.
    if (container) container->insertSubviewAbove(to->view(), from->view().get());
    if (animations) ViewAnimation::animate(duration, 0.0, options, animations);
    // The closure holds both controllers, so they live until the transition ends even if the
    // container drops them meanwhile.
    auto finish = [from, to, onScreen, completion = std::move(completion)] {
        from->view()->removeFromSuperview();
        if (onScreen) {
            from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        if (completion) completion(true);
    };
    if (duration > 0) {
        runAfterClockDelay(duration, finish);
    } else {
        // Even with no duration the end is posted, so the completion runs after transition() has
        // returned.
        dispatch::Queue::main().async(finish);
    }
}

// ---- presentation ---------------------------------------------------------------------

void ViewController::afterTransition(bool animated, std::function<void()> work) {
    if (animated) {
        runAfterClockDelay(transitionDuration, std::move(work));
    } else {
        // Posted instead of called, so did-callbacks and completions come after the caller has
        // returned, as they do when animated.
        dispatch::Queue::main().async(std::move(work));
    }
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    dispatch::assertMain("ViewController::present");
    if (!controller) return;
    // Climbs to the outermost container: a page in a navigation controller inside a split
    // controller presents from the split controller.
    auto presenter = std::static_pointer_cast<ViewController>(shared_from_this());
    while (auto p = presenter->parent()) presenter = p;
    if (auto current = presenter->presented_) {
        warn("Attempt to present " + describe(*controller) + " on " + describe(*presenter) +
             " which is already presenting " + describe(*current));
        return;
    }
    if (controller->presenting_.lock() || controller->parent() || controller == presenter) {
        warn("Application tried to present modally a view controller " + describe(*controller) +
             " that is already presented or has a parent");
        return;
    }
    // Reads view_ directly, because view() would load the view merely to find that it is in no
    // window.
    auto window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
    if (!window || window->isHidden()) {
        warn("Attempt to present " + describe(*controller) + " on " + describe(*presenter) +
             " whose view is not in the window hierarchy");
        return;
    }
    // Both links and the flag are set before any callback runs, so viewDidLoad and viewWillAppear
    // already see the presenting controller and isBeingPresented().
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    const bool covering = covers(controller->modalPresentationStyle);
    // Loading comes first, so the new controller's viewDidLoad precedes the presenter's
    // viewWillDisappear.
    controller->loadViewIfNeeded();
    if (covering) presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    auto view = controller->view();
    view->setFrame(window->bounds());
    // The view goes into the window itself, over the presenter's view, and fills it whatever the
    // style. The state is already appearing by now, so a rootViewWillMove(true) caused by this
    // insertion changes nothing.
    window->addSubview(view);
    afterTransition(animated, [presenter, controller, covering, completion = std::move(completion)]() mutable {
        presenter->finishPresentation(controller, covering, std::move(completion));
    });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented, bool covering,
                                        std::function<void()> completion) {
    if (covering && view_) {
        // The covered view leaves the screen until the dismissal.
        if (auto parent = view_->superview()) {
            const auto& list = parent->subviews();
            // The index is read before the removal, since afterwards the view is no longer in the
            // list. With the window's subviews [presenter, presented] it is 0; the dismissal
            // inserts at 0 again, which puts the presenter's view back underneath.
            coveredIndex_ = static_cast<std::size_t>(std::find(list.begin(), list.end(), view_) - list.begin());
            coveredSuperview_ = parent;
            view_->removeFromSuperview();
        }
        endAppearanceTransition();
    }
    presented->endAppearanceTransition();
    // Cleared after viewDidAppear, which can still ask isBeingPresented(), and before the held
    // dismissal, which would otherwise be held again.
    presented->beingPresented_ = false;
    if (completion) completion();
    // The exchange empties the slot before the call, so the closure is not kept on the controller
    // while it runs.
    if (auto held = std::exchange(presented->heldDismissal_, nullptr)) held();
}

// Looks for a presented controller on this one and its parents first, and only then for a
// presenter of one of them. If A presents B and B presents C, B's dismiss removes C, A's removes
// both, and C's removes C itself.
void ViewController::dismiss(bool animated, std::function<void()> completion) {
    dispatch::assertMain("ViewController::dismiss");
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<ViewController> dismissed;
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // A child presents through its root-most parent, so a child's dismissal is that parent's.
    for (auto c = self; c && !presenter; c = c->parent()) {
        if (c->presented_) {
            presenter = c;
            dismissed = c->presented_;
        }
    }
    if (!presenter) {
        for (auto c = self; c; c = c->parent()) {
            if (auto p = c->presenting_.lock()) {
                presenter = p;
                dismissed = c;
                break;
            }
        }
    }
    // With nothing to dismiss, or while the same dismissal is already running, the call ends here
    // and its completion is not called.
    if (!presenter || !dismissed || dismissed->beingDismissed_) return;
    std::vector<std::shared_ptr<ViewController>> chain;  // dismissed .. top
    for (auto c = dismissed; c; c = c->presented_) chain.push_back(c);
    // A presentation that covers its presenter takes the presenter's view out when it ends:
    // undone before that, nothing would bring the view back. Such a dismissal waits for that end
    // (a second one asked meanwhile is dropped, as during a dismissal); one over a presentation
    // that leaves its presenter on screen (an alert) goes at once.
    for (const auto& c : chain) {
        if (!c->beingPresented_ || !covers(c->modalPresentationStyle)) continue;
        if (!c->heldDismissal_) {
            // Weak, because the closure is stored on a controller that the presenter owns through
            // presented_; a strong pointer would close an ownership cycle.
            std::weak_ptr<ViewController> from = presenter;
            c->heldDismissal_ = [from, animated, completion = std::move(completion)]() mutable {
                if (auto p = from.lock()) p->dismiss(animated, std::move(completion));
            };
        }
        return;
    }
    dismissed->beingDismissed_ = true;
    // The style is read again here, so it has to stay as it was at present() for as long as the
    // controller is up.
    const bool covering = covers(dismissed->modalPresentationStyle);
    // Topmost first: for A presenting B presenting C, C is told before B. A controller already
    // covered by the one above it has disappeared, so its begin and end calls do nothing.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (covering) {
        presenter->beginAppearanceTransition(true, animated);
        // Put back before the delay, so the presenter's view is visible under the leaving one
        // during the transition.
        if (auto parent = presenter->coveredSuperview_.lock(); parent && presenter->view_) {
            parent->insertSubview(presenter->view_, presenter->coveredIndex_);
        }
        presenter->coveredSuperview_.reset();
    }
    afterTransition(animated, [presenter, dismissed, chain, covering, completion = std::move(completion)] {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if ((*it)->view_) (*it)->view_->removeFromSuperview();
            (*it)->endAppearanceTransition();
        }
        if (covering) presenter->endAppearanceTransition();
        // Every link in the chain is cut, not just the first, so the controllers above the
        // dismissed one are released too; the captured chain keeps them alive until then.
        for (const auto& c : chain) {
            c->presented_ = nullptr;
            c->presenting_.reset();
        }
        presenter->presented_ = nullptr;
        dismissed->beingDismissed_ = false;
        // Runs last, when the links and flags are clear, so the completion can present again from
        // the same presenter.
        if (completion) completion();
    });
}

bool ViewController::isBeingPresented() const {
    for (const ViewController* c = this; c; c = c->parent_.lock().get()) {
        if (c->beingPresented_) return true;
    }
    return false;
}

bool ViewController::isBeingDismissed() const {
    for (const ViewController* c = this; c; c = c->parent_.lock().get()) {
        if (c->beingDismissed_) return true;
    }
    return false;
}

const std::vector<std::string>& ViewController::presentationWarnings() { return warnings(); }

void ViewController::clearPresentationWarnings() { warnings().clear(); }

void ViewController::show(const std::shared_ptr<ViewController>& controller, const std::any&) {
    // Checked apart from navigationController(), which looks only at parents and would miss the
    // receiver itself.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(shared_from_this())) {
        nav->push(controller, true);
    } else if (auto parentNav = navigationController()) {
        parentNav->push(controller, true);
    } else {
        present(controller, true);
    }
}

void ViewController::showDetailViewController(const std::shared_ptr<ViewController>& controller, const std::any& sender) {
    if (auto split = splitViewController()) {
        split->showDetailViewController(controller, sender);
    } else {
        // Without a split controller the detail is presented modally, even inside a navigation
        // controller.
        present(controller, true);
    }
}

// ---- appearance -----------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // A repeat in the same direction is ignored, but a reversal is let through. Begin(true),
    // begin(false), then two end calls give viewWillAppear, viewWillDisappear, viewDidDisappear,
    // and nothing for the second end.
    if (appearing) {
        if (appearance_ == AppearanceState::appearing || appearance_ == AppearanceState::appeared) return;
        // Set before loading and before the callback, so a nested call in the same direction
        // returns at once.
        appearance_ = AppearanceState::appearing;
        loadViewIfNeeded();
        animatedAppearance_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::disappearing || appearance_ == AppearanceState::disappeared) return;
        appearance_ = AppearanceState::disappearing;
        animatedAppearance_ = animated;
        viewWillDisappear(animated);
    }
    // Asked after the will-callback, so children whose views it has just added are included.
    for (const auto& child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(animatedAppearance_);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(animatedAppearance_);
    } else {
        return;
    }
    // Goes through all children, not childrenForAppearance(): a child whose view was removed since
    // the begin still gets its did-callback. Those with no transition under way ignore the call.
    for (const auto& child : children_) child->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> ViewController::childrenForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (!view_) return out;
    for (const auto& child : children_) {
        // A child whose view is not loaded is left out instead of being made to load it.
        if (child->view_ && child->view_->isDescendant(view_.get())) out.push_back(child);
    }
    return out;
}

void ViewController::rootViewWillMove(bool onScreen) {
    const bool shown = appearance_ == AppearanceState::appearing || appearance_ == AppearanceState::appeared;
    // Transitions begun by a controller have already changed the state when the view moves, so
    // they stop here and get no second set of callbacks.
    if (onScreen == shown) return;
    appearanceFollowsView_ = true;
    beginAppearanceTransition(onScreen, false);
}

void ViewController::rootViewDidMove() {
    // Only a move that began a transition in rootViewWillMove() owes an end call; other moves
    // leave the state alone.
    if (!appearanceFollowsView_) return;
    appearanceFollowsView_ = false;
    // Weak, so the posted call does not prolong the controller's life; if it is gone by the next
    // turn, nothing happens.
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    dispatch::Queue::main().async([weak] {
        if (auto c = weak.lock()) c->endAppearanceTransition();
    });
}

// ---- storyboard -----------------------------------------------------------------------

void ViewController::performSegue(const std::string& identifier, const std::any& sender) {
    auto board = storyboard();
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    std::shared_ptr<StoryboardSegue> segue = board ? board->makeSegue(identifier, self) : nullptr;
    // Reached when the storyboard is gone or was never set, as well as when it yields no segue for
    // the identifier.
    if (!segue) {
        throw InternalInconsistencyException("Receiver (" + describe(*this) + ") has no segue with identifier '" +
                                             identifier + "'");
    }
    // Must come before perform(), so the controller can set up the destination before it is shown.
    prepare(*segue, sender);
    segue->perform();
}

// ---- responder ------------------------------------------------------------------------

std::shared_ptr<Responder> ViewController::nextResponder() const {
    // Events pass from the controller to its view's superview, else to the parent, else to the
    // presenter. A loaded view that is in no superview falls through to the parent.
    if (view_) {
        if (auto parent = view_->superview()) return parent;
    }
    if (auto p = parent_.lock()) return p;
    if (auto p = presenting_.lock()) return p;
    return nullptr;
}

// typeid on the object gives its dynamic type, so subclasses report their own name without
// overriding this.
std::string ViewController::typeName() const { return unqualifiedTypeName(typeid(*this)); }

}  // namespace platform::ui
