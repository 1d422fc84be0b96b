/*
 * Shows and hides top-level views, hosts a root controller's view in each, and routes touches
 * through gesture recognizers and views. Becoming visible stamps a stacking order, registers the
 * window with the application, installs the root's view and starts its appearance; hiding runs the
 * matching disappearance. A touch is hit-tested once in touchDown, and the sequence returned
 * carries the hit view and recognizers through moves until lift or cancel ends it. Showing,
 * hiding, becoming key and starting a touch use shared_from_this, so a shared_ptr must own the
 * window.
 */
#include "platform/ui/app/Window.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/GestureRecognizer.h"

#include <algorithm>

namespace platform::ui {

namespace {
// Taken each time a window goes from hidden to visible, so one shown again gets a higher number
// than those shown before it. Only setHidden touches it, after its main-thread assertion, so it
// needs no lock.
long nextOrder = 1;
}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

// The base setter is named explicitly because Window's own setHidden calls shared_from_this, which
// throws while the object is still being constructed.
Window::Window(const Rect& frame) : View(frame) { View::setHidden(true); }

Window::~Window() = default;

std::shared_ptr<Window> Window::make() { return std::make_shared<Window>(); }

std::shared_ptr<Window> Window::make(const Rect& frame) { return std::make_shared<Window>(frame); }

void Window::setWindowLevel(double level) {
    dispatch::assertMain("Window::setWindowLevel");
    level_ = level;
}

// In a visible window the old root disappears and the new one appears here; in a hidden window the
// new root is only stored, and setHidden(false) installs it later.
void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    dispatch::assertMain("Window::setRootViewController");
    if (controller == root_) return;
    const bool visible = !isHidden();
    if (root_) {
        if (visible) rootAppearance(false);
        // The superview check leaves alone a view that has meanwhile been moved to another parent.
        if (root_->isViewLoaded() && root_->view()->superview().get() == this) root_->view()->removeFromSuperview();
    }
    root_ = controller;
    if (root_ && visible) {
        installRootView();
        rootAppearance(true);
    }
}

void Window::installRootView() {
    if (!root_) return;
    auto view = root_->view();
    view->setFrame(bounds());
    // Index 0 puts the root's view beneath the window's other subviews. A view already in the
    // window keeps its position and only gets the new frame.
    if (view->superview().get() != this) insertSubview(view, 0);
}

void Window::rootAppearance(bool appearing) {
    if (!root_) return;
    // The will-callback runs now, the did-callback on the next turn of the main queue.
    root_->beginAppearanceTransition(appearing, false);
    // The queued block holds the controller weakly: a root released before the next turn is not
    // kept alive for it and gets no did-callback.
    std::weak_ptr<ViewController> weak = root_;
    dispatch::Queue::main().async([weak] {
        if (auto c = weak.lock()) c->endAppearanceTransition();
    });
}

void Window::setHidden(bool hidden) {
    dispatch::assertMain("Window::setHidden");
    // Setting the current state again stops here, so registration, appearance callbacks and
    // notifications happen once per change.
    if (hidden == isHidden()) return;
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    auto& app = Application::shared();
    if (!hidden) {
        order_ = nextOrder++;
        View::setHidden(false);
        app.registerWindow(self);
        setNeedsLayout();
        layer()->setNeedsDisplay();
        if (root_) {
            installRootView();
            rootAppearance(true);
        }
        foundation::NotificationCenter::defaultCenter().post(notifications::WindowDidBecomeVisible, self);
    } else {
        // The root starts to disappear while isHidden() is still false; the application hears of a
        // hidden key window only after the flag has changed.
        if (root_) rootAppearance(false);
        View::setHidden(true);
        if (isKeyWindow()) app.keyWindowHidden(self);
        foundation::NotificationCenter::defaultCenter().post(notifications::WindowDidBecomeHidden, self);
    }
}

void Window::makeKeyAndVisible() {
    dispatch::assertMain("Window::makeKeyAndVisible");
    // Showing comes first, so the window is registered with the application before it asks to
    // become key.
    setHidden(false);
    makeKey();
}

void Window::makeKey() {
    dispatch::assertMain("Window::makeKey");
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().makeKeyWindow(self);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::layoutSubviews() {
    // The root's view fills the window, and so does each one presented over it (it was given
    // the window's bounds when it came): a new size reaches them all.
    for (auto controller = root_; controller; controller = controller->presentedViewController()) {
        // A controller whose view sits elsewhere is skipped, but the walk still goes on to the one
        // it presents.
        if (controller->isViewLoaded() && controller->view()->superview().get() == this) {
            controller->view()->setFrame(bounds());
        }
    }
}

void Window::boundsSizeDidChange() {
    if (!root_) return;
    const Size size = bounds().size;
    // An explicit stack replaces recursion, and a controller hears of the size before its
    // descendants. For a root with childless children A and B that presents P, the order is root,
    // P, B, A.
    std::vector<std::shared_ptr<ViewController>> pending{root_};
    while (!pending.empty()) {
        auto c = pending.back();
        pending.pop_back();
        c->viewWillTransition(size);
        for (const auto& child : c->children()) pending.push_back(child);
        if (auto presented = c->presentedViewController()) pending.push_back(presented);
    }
}

std::shared_ptr<Responder> Window::nextResponder() const {
    // An override that has been destroyed locks to null, and the chain leads to the application
    // again.
    if (auto r = nextOverride_.lock()) return r;
    return Application::sharedPtr();
}

// ---- touches --------------------------------------------------------------------------

std::shared_ptr<Window::TouchSequence> Window::touchDown(const Point& point) {
    dispatch::assertMain("Window::touchDown");
    auto sequence = std::make_shared<TouchSequence>();
    sequence->window_ = std::static_pointer_cast<Window>(shared_from_this());
    sequence->location_ = point;
    sequence->hitView_ = hitTest(point);
    // Recognizers are gathered from the hit view outwards, so those of inner views come first in
    // the list and get each event first. The list is fixed here: a recognizer added to a view
    // later does not join this touch.
    for (auto v = sequence->hitView_; v; v = v->superview()) {
        for (const auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled()) continue;
            if (auto d = r->delegate.lock(); d && !d->shouldReceiveTouch(*r, point)) continue;
            sequence->recognizers_.push_back(r);
        }
    }
    // The sequence owns its recognizers, so a strong capture in their observers would form a
    // cycle. All observers are set before the first touchesBegan, so that a recognition during
    // that call already reaches the others.
    std::weak_ptr<TouchSequence> weak = sequence;
    for (const auto& r : sequence->recognizers_) {
        r->setRecognitionObserver([weak](GestureRecognizer& winner) {
            if (auto s = weak.lock()) s->recognized(winner);
        });
    }
    for (const auto& r : sequence->recognizers_) r->touchesBegan(point);
    if (sequence->hitView_) sequence->hitView_->touchBegan(sequence->hitView_->convertPointFrom(point, nullptr));
    return sequence;
}

std::shared_ptr<Window::TouchSequence> Window::tap(const Point& point) {
    auto sequence = touchDown(point);
    sequence->lift();
    return sequence;
}

void Window::TouchSequence::recognized(GestureRecognizer& winner) {
    for (const auto& other : recognizers_) {
        if (other.get() == &winner || other->state() != GestureRecognizer::State::possible) continue;
        auto d1 = winner.delegate.lock();
        auto d2 = other->delegate.lock();
        // Consent from either delegate is enough to let both continue; with no delegates, the
        // other recognizer is stopped.
        const bool together = (d1 && d1->shouldRecognizeSimultaneously(winner, *other)) ||
                              (d2 && d2->shouldRecognizeSimultaneously(*other, winner));
        if (!together) other->preventRecognition();
    }
}

void Window::TouchSequence::moveTo(const Point& point) {
    if (!active_) return;
    location_ = point;
    const auto recognizers = recognizers_;
    for (const auto& r : recognizers) {
        if (!r->hasFinished()) r->touchesMoved(point);
    }
    if (hitView_) hitView_->touchMoved(hitView_->convertPointFrom(point, nullptr));
}

bool Window::TouchSequence::wasTakenByRecognizer() const {
    // One recognizer has to meet both conditions: if it recognized but does not cancel touches in
    // the view, the touch stays with the views.
    return std::any_of(recognizers_.begin(), recognizers_.end(),
                       [](const auto& r) { return r->hasRecognized() && r->cancelsTouchesInView; });
}

void Window::TouchSequence::lift() {
    if (!active_) return;
    // Cleared before any callback runs, so a nested lift or cancel returns at once.
    active_ = false;
    const auto recognizers = recognizers_;
    for (const auto& r : recognizers) {
        if (!r->hasFinished()) r->touchesEnded(location_);
    }
    // Observers go only after every recognizer has seen the end, because one that recognizes in
    // touchesEnded must still be able to stop the rest.
    for (const auto& r : recognizers) r->setRecognitionObserver(nullptr);
    if (wasTakenByRecognizer()) {
        if (hitView_) hitView_->touchCancelled();
        return;
    }
    // Climbs until a view reports the touch as handled, converting the point afresh into each
    // view's own coordinates.
    for (auto v = hitView_; v; v = v->superview()) {
        if (v->touchEnded(v->convertPointFrom(location_, nullptr))) break;
    }
}

void Window::TouchSequence::cancel() {
    if (!active_) return;
    active_ = false;
    const auto recognizers = recognizers_;
    for (const auto& r : recognizers) {
        if (!r->hasFinished()) r->touchesCancelled();
        r->setRecognitionObserver(nullptr);
    }
    if (hitView_) hitView_->touchCancelled();
}

}  // namespace platform::ui
