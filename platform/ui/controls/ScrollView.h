#pragma once

#include "platform/ui/controls/ScrollViewDelegate.h"
#include "platform/ui/views/View.h"

#include <memory>

namespace platform::ui {

class RefreshControl;

enum class KeyboardDismissMode { none, onDrag, interactive };

// A view that shows part of a larger content: its bounds' origin is the content offset.
// Every change of the offset tells the delegate (scrollViewDidScroll). An animated
// offset change takes effect at once and reports the end of the scrolling animation
// after 0.3 s of clock time. Dragging and zooming are driven by the test or host through
// simulateDrag and setZoomScale.
class ScrollView : public View {
public:
    ScrollView() = default;
    explicit ScrollView(const Rect& frame) : View(frame) {}

    static constexpr double scrollAnimationDuration = 0.3;
    static constexpr double decelerationDuration = 0.5;

    Point contentOffset() const { return bounds().origin; }
    virtual void setContentOffset(const Point& offset);
    void setContentOffset(const Point& offset, bool animated);
    const Size& contentSize() const { return contentSize_; }
    virtual void setContentSize(const Size& size);
    const EdgeInsets& contentInset() const { return contentInset_; }
    virtual void setContentInset(const EdgeInsets& inset);
    EdgeInsets adjustedContentInset() const { return contentInset_; }
    EdgeInsets scrollIndicatorInsets;

    // The offsets the content can rest at, given size and insets.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls the least so that rect (content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);

    bool isScrollEnabled = true;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool isPagingEnabled = false;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    bool scrollsToTop = true;
    KeyboardDismissMode keyboardDismissMode = KeyboardDismissMode::none;

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return dragging_; }

    double minimumZoomScale = 1.0;
    double maximumZoomScale = 1.0;
    double zoomScale() const { return zoomScale_; }
    // Clamped to the minimum and maximum; scales the delegate's view for zooming and the
    // content size with it, then reports didZoom.
    void setZoomScale(double scale, bool animated = false);
    bool isZooming() const { return false; }

    std::weak_ptr<ScrollViewDelegate> delegate;

    std::shared_ptr<RefreshControl> refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    // A finger drag that ends at `offset`: will-begin-dragging, the offset change,
    // did-end-dragging; with deceleration, will-begin-decelerating at once and
    // did-end-decelerating after decelerationDuration of clock time.
    void simulateDrag(const Point& offset, bool decelerate = false);
    // A tap on the status bar: scrolls to the top when allowed.
    void simulateScrollToTop();

protected:
    virtual void didChangeContentOffset() {}

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    double zoomScale_ = 1.0;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::shared_ptr<RefreshControl> refreshControl_;
};

}  // namespace platform::ui
