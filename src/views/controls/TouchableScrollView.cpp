/*
 * Turns scrolling off for the length of a touch and passes the touch points to a weakly held
 * delegate.
 */
#include "views/controls/TouchableScrollView.h"

namespace orvanta {

void TouchableScrollView::touchBegan(const platform::ui::Point& point) {
    lastPoint_ = point;
    isScrollEnabled = false;
    if (auto d = scrollDelegate.lock()) d->scrollViewTouchesBegan(point);
}

void TouchableScrollView::touchMoved(const platform::ui::Point& point) {
    lastPoint_ = point;
    if (auto d = scrollDelegate.lock()) d->scrollViewTouchesMoved(point);
}

bool TouchableScrollView::touchEnded(const platform::ui::Point& point) {
    if (auto d = scrollDelegate.lock()) d->scrollViewTouchesEnded(point);
    isScrollEnabled = true;
    return true;
}

// A cancel brings no point, so the last one seen stands in for it.
void TouchableScrollView::touchCancelled() { touchEnded(lastPoint_); }

}  // namespace orvanta
