/*
 * Keeps the scroll position as the origin of the view's own bounds, so there is no second copy to
 * keep in step. scrollRectToVisible, simulated drags and scroll-to-top all end in the one-argument
 * setContentOffset, which moves the bounds, asks for layout and then reports. The end of an
 * animation or deceleration is queued on the clock with a weak pointer, so a pending report does
 * not keep the view alive. Queuing it requires the view to be owned by a shared_ptr.
 */
#include "platform/ui/controls/ScrollView.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/controls/RefreshControl.h"

#include <algorithm>

namespace platform::ui {

void ScrollView::setContentOffset(const Point& offset) {
    dispatch::assertMain("ScrollView::setContentOffset");
    const Rect b = bounds();
    // Setting the current offset again stops here, so the delegate hears nothing.
    if (b.origin == offset) return;
    setBounds({offset, b.size});
    setNeedsLayout();
    // The subclass hook runs before the delegate, which therefore sees the subclass already up to
    // date.
    didChangeContentOffset();
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(const Point& offset, bool animated) {
    setContentOffset(offset);
    if (!animated) return;
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    // Queued even when the offset did not change, so an animated call reports its end either way.
    runAfterClockDelay(scrollAnimationDuration, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate.lock()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

void ScrollView::setContentSize(const Size& size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    if (inset == contentInset_) return;
    contentInset_ = inset;
    setNeedsLayout();
}

// A top inset of 20 gives a least y of -20: the content rests 20 below the view's top edge.
Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
    const Size b = bounds().size;
    const Point min = minimumContentOffset();
    // Content 500 high with a bottom inset of 10 in a view 200 high gives 310. Content shorter
    // than the view would give less than the minimum, so max() raises it to that; std::clamp in
    // scrollRectToVisible needs min <= max.
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect visible = bounds();
    Point offset = visible.origin;
    // With y from 100 to 300 visible, a rect from 350 to 400 gives 400 - 200 = 200. A rect that
    // sticks out on both sides takes this first branch and is aligned at its top.
    if (rect.minY() < visible.minY()) {
        offset.y = rect.minY();
    } else if (rect.maxY() > visible.maxY()) {
        offset.y = rect.maxY() - visible.height();
    }
    if (rect.minX() < visible.minX()) {
        offset.x = rect.minX();
    } else if (rect.maxX() > visible.maxX()) {
        offset.x = rect.maxX() - visible.width();
    }
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    offset = {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
    if (!(offset == visible.origin)) setContentOffset(offset, animated);
}

void ScrollView::setZoomScale(double scale, bool) {
    // The inner max keeps the clamp's range valid when the maximum is set below the minimum; the
    // minimum then wins.
    scale = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    auto d = delegate.lock();
    std::shared_ptr<View> target = d ? d->viewForZooming(*this) : nullptr;
    zoomScale_ = scale;
    if (target) {
        target->setTransform(AffineTransform::scale(scale, scale));
        const Size base = target->bounds().size;
        const Size scaled{base.width * scale, base.height * scale};
        target->setFrame({0, 0, scaled.width, scaled.height});
        setContentSize(scaled);
    }
    // Reported even when there is no view to zoom; then just the stored scale has changed.
    if (d) d->scrollViewDidZoom(*this);
}

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    if (refreshControl_ == control) return;
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (refreshControl_) {
        // Sits just above the content's origin, out of view at offset 0, and at index 0 of the
        // subviews.
        refreshControl_->setFrame({0, -60, bounds().width(), 60});
        insertSubview(refreshControl_, 0);
    }
}

void ScrollView::simulateDrag(const Point& offset, bool decelerate) {
    if (!isScrollEnabled) return;
    // A delegate callback may drop the last outside reference; this one keeps the view alive to
    // the end of the call.
    auto keep = shared_from_this();
    dragging_ = true;
    if (auto d = delegate.lock()) d->scrollViewWillBeginDragging(*this);
    setContentOffset(offset);
    // Cleared before did-end-dragging, so isDragging() is true in the will-begin and did-scroll
    // callbacks and false in that one.
    dragging_ = false;
    if (auto d = delegate.lock()) d->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) return;
    decelerating_ = true;
    if (auto d = delegate.lock()) d->scrollViewWillBeginDecelerating(*this);
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    runAfterClockDelay(decelerationDuration, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->decelerating_ = false;
        if (auto d = self->delegate.lock()) d->scrollViewDidEndDecelerating(*self);
    });
}

void ScrollView::simulateScrollToTop() {
    if (!scrollsToTop) return;
    auto d = delegate.lock();
    if (d && !d->scrollViewShouldScrollToTop(*this)) return;
    // Keeps the horizontal offset; the top is the minimum offset, which is negative with a top
    // inset, not 0.
    setContentOffset({contentOffset().x, minimumContentOffset().y});
    if (d) d->scrollViewDidScrollToTop(*this);
}

}  // namespace platform::ui
