#include "views/menu/NSBouncyView.h"

#include "platform/ui/animation/DisplayLink.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "views/menu/NSBouncyLayerView.h"

#include <cmath>
#include <utility>

#include <vector>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::ViewAnimation;

bool NSBouncyView::hasOutlets() const {
    return sideHelperView && centerHelperView && bouncyLayerView && sideHelperBottomConstraint &&
           centerHelperBottomConstraint && bouncyLayerViewHelperBottomConstraint;
}

namespace {
// Only a frame that moves is set: inside a spring block an unchanged frame would otherwise
// restart the running spring of the other helper.
void place(platform::ui::View& view, const Rect& frame) {
    if (!(view.frame() == frame)) view.setFrame(frame);
}
}  // namespace

void NSBouncyView::layoutSubviews() {
    if (!hasOutlets()) return;
    const Rect b = bounds();
    // Helpers have no height: their top edge is their lift above the bottom edge.
    place(*sideHelperView, Rect(0, b.size.height + sideHelperBottomConstraint->constant(), 1, 0));
    place(*centerHelperView, Rect(b.size.width / 2, b.size.height + centerHelperBottomConstraint->constant(), 1, 0));
    placePanel();
}

void NSBouncyView::placePanel() {
    const Rect b = bounds();
    place(*bouncyLayerView, Rect(0, b.size.height + bouncyLayerViewHelperBottomConstraint->constant(), b.size.width,
                                 bouncyLayerView->frame().size.height));
    // What the panel shows is as wide as the panel, at any width the screen takes.
    for (const auto& content : std::vector<std::shared_ptr<platform::ui::View>>(bouncyLayerView->subviews())) {
        const Rect f = content->frame();
        place(*content, Rect(f.origin.x, f.origin.y, b.size.width, f.size.height));
    }
}

void NSBouncyView::setView(const std::shared_ptr<platform::ui::View>& view) {
    if (!bouncyLayerView || !view) return;
    const Rect panel = bouncyLayerView->frame();
    view->setFrame(Rect(0, 0, panel.size.width, panel.size.height - offsetFromGround));
    bouncyLayerView->addSubview(view);
}

void NSBouncyView::setColor(const platform::ui::Color& color) {
    if (bouncyLayerView) bouncyLayerView->fillColor = color;
}

void NSBouncyView::saveBlocks(bool show, Callback didComplete) {
    (show ? bouncyViewDidOpen : bouncyViewDidClose) = std::move(didComplete);
}

void NSBouncyView::toggleVisibility(bool show, const Callback& willStart, Callback didComplete,
                                    const Callback& didFail) {
    if (show == isShown || isToggling || !hasOutlets()) {
        if (didFail) didFail();
        return;
    }
    saveBlocks(show, std::move(didComplete));
    if (willStart) willStart();
    isToggling = true;
    const double target = offsetFromGround - bouncyLayerView->frame().size.height;
    const double constant = std::abs(centerHelperBottomConstraint->constant()) < 1.0 ? target : 0.0;

    sideHelperBottomConstraint->setConstant(constant);
    animationWillStart();
    startSpring(0.75, 0.8);
    centerHelperBottomConstraint->setConstant(constant);
    animationWillStart();
    startSpring(0.9, 0.9);
}

void NSBouncyView::startSpring(double dampingRatio, double velocity) {
    std::weak_ptr<NSBouncyView> weak = std::static_pointer_cast<NSBouncyView>(shared_from_this());
    setNeedsLayout();
    ViewAnimation::animateWithSpring(
        animationDuration, 0.0, dampingRatio, velocity,
        platform::ui::AnimationOptionBeginFromCurrentState | platform::ui::AnimationOptionAllowUserInteraction,
        [weak] {
            if (auto self = weak.lock()) self->layoutIfNeeded();
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->animationDidComplete();
        });
}

void NSBouncyView::animationWillStart() {
    isAnimating = true;
    if (!displayLink) {
        std::weak_ptr<NSBouncyView> weak = std::static_pointer_cast<NSBouncyView>(shared_from_this());
        displayLink = platform::ui::DisplayLink::make([weak](platform::ui::DisplayLink&) {
            if (auto self = weak.lock()) self->tick();
        });
        displayLink->addToMainRunLoop();
    }
    ++animationCount;
}

void NSBouncyView::animationDidComplete() {
    isToggling = false;
    --animationCount;
    if (animationCount > 0) return;
    // The frame timer may not have run since the springs came to rest (its frames pause
    // while the run loop tracks a scroll): one last step at the rest position, so a close or
    // an open that ends now is never missed. A step that only finds the panel off the ground
    // makes no open check, so a second one follows it.
    const bool wasShown = isShown;
    tick();
    if (isShown && !wasShown) tick();
    if (displayLink) displayLink->invalidate();
    displayLink.reset();
    isAnimating = false;
    // Taken out first: a callback may start the next toggle.
    for (auto& callback : std::exchange(restingCallbacks_, {})) {
        if (callback) callback();
    }
}

void NSBouncyView::runWhenResting(Callback callback) {
    if (!callback) return;
    if (!isAnimating) {
        callback();
        return;
    }
    restingCallbacks_.push_back(std::move(callback));
}

void NSBouncyView::tick() {
    if (!hasOutlets()) return;
    const auto side = sideHelperView->layer()->presentation();
    const auto center = centerHelperView->layer()->presentation();
    if (!side || !center) return;

    const double lift = side->frame().minY() - frame().maxY();
    bouncyLayerViewHelperBottomConstraint->setConstant(lift);
    placePanel();
    bouncyLayerView->layoutIfNeeded();
    const double rounded = std::round(lift);

    if (rounded >= 0 && isShown) {
        didOpen = false;
        isShown = false;
        if (auto d = delegate.lock()) d->bouncyViewIsShown(false);
        // Taken out so that it runs once per close, however many grounded frames follow.
        if (auto done = std::move(bouncyViewDidClose)) {
            bouncyViewDidClose = nullptr;
            done();
        }
    } else if (rounded < 0 && !isShown) {
        didOpen = false;
        isShown = true;
        if (auto d = delegate.lock()) d->bouncyViewIsShown(true);
    } else {
        const double target = offsetFromGround - bouncyLayerView->frame().size.height;
        if (target >= rounded && !didOpen) {
            didOpen = true;
            if (bouncyViewDidOpen) bouncyViewDidOpen();
        }
    }
    bouncyLayerView->sideToCenterDelta = side->frame().minY() - center->frame().minY();
    bouncyLayerView->setNeedsDisplay();
}

}  // namespace orvanta
