#pragma once

#include "platform/ui/controls/ScrollView.h"
#include "views/controls/TouchableScrollViewDelegate.h"

#include <memory>

namespace orvanta {

// A scroll view that stops scrolling while a finger is down on it and reports the touches.
class TouchableScrollView : public platform::ui::ScrollView {
public:
    using ScrollView::ScrollView;

    std::weak_ptr<TouchableScrollViewDelegate> scrollDelegate;

    void touchBegan(const platform::ui::Point& point) override;
    void touchMoved(const platform::ui::Point& point) override;
    bool touchEnded(const platform::ui::Point& point) override;
    // Ends the touch like a lift: scrolling comes back on.
    void touchCancelled() override;

private:
    platform::ui::Point lastPoint_;
};

}  // namespace orvanta
