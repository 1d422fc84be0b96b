#pragma once

#include "platform/ui/Geometry.h"

namespace orvanta {

// Told of the touches on a touchable scroll view, at points in its coordinates.
class TouchableScrollViewDelegate {
public:
    virtual ~TouchableScrollViewDelegate() = default;
    virtual void scrollViewTouchesBegan(const platform::ui::Point& point) = 0;
    virtual void scrollViewTouchesEnded(const platform::ui::Point& point) = 0;
    virtual void scrollViewTouchesMoved(const platform::ui::Point& point) = 0;
};

}  // namespace orvanta
