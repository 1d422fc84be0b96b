/*
 * Lets a scroll view ask and inform its owner through methods with default bodies, so an
 * implementer overrides just what it needs. By default, scrolling to the top is allowed and no
 * view is zoomed.
 */
#pragma once

#include <memory>

namespace platform::ui {

// Forward declarations are enough for references and pointers, and they avoid an include cycle, as
// ScrollView.h includes this header.
class ScrollView;
class View;

// Callbacks of a scroll view; every one is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    virtual std::shared_ptr<View> viewForZooming(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View*, double /*scale*/) {}
};

}  // namespace platform::ui
