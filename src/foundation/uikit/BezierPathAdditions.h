#pragma once

#include "platform/ui/BezierPath.h"
#include "platform/ui/Geometry.h"

#include <optional>

namespace orvanta {

// The outline of a message bubble whose four corners have radii of their own.
class BezierPathAdditions {
public:
    BezierPathAdditions() = delete;

    // From the middle of the top edge, clockwise: a line and a quarter arc per corner (top
    // right, bottom right, bottom left, top left), then closed. Radii are used as given: not
    // clamped to the rectangle, and a corner of radius 0 keeps its (empty) arc. A missing
    // radius counts as 0.
    static platform::ui::BezierPath roundedRect(const platform::ui::Rect& rect, std::optional<float> topLeftRadius,
                                                std::optional<float> topRightRadius,
                                                std::optional<float> bottomLeftRadius,
                                                std::optional<float> bottomRightRadius);
};

}  // namespace orvanta
