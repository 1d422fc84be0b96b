/*
 * Builds a closed rectangle outline with a separate radius for each corner, joining straight edges
 * to quarter arcs.
 */
#include "foundation/uikit/BezierPathAdditions.h"

#include <numbers>

namespace orvanta {

using platform::ui::BezierPath;
using platform::ui::Point;

BezierPath BezierPathAdditions::roundedRect(const platform::ui::Rect& rect, std::optional<float> topLeftRadius,
                                            std::optional<float> topRightRadius,
                                            std::optional<float> bottomLeftRadius,
                                            std::optional<float> bottomRightRadius) {
    constexpr double pi = std::numbers::pi;
    const double tl = static_cast<double>(topLeftRadius.value_or(0.0f));
    const double tr = static_cast<double>(topRightRadius.value_or(0.0f));
    const double bl = static_cast<double>(bottomLeftRadius.value_or(0.0f));
    const double br = static_cast<double>(bottomRightRadius.value_or(0.0f));
    const double minX = rect.minX();
    const double midX = rect.midX();
    const double maxX = rect.maxX();
    const double minY = rect.minY();
    const double maxY = rect.maxY();

    BezierPath path;
    path.moveTo({midX, minY});
    path.addLineTo({maxX - tr, minY});
    // Angles run clockwise from the right, with y growing downwards. For a 100 by 40 rectangle at
    // the origin and radius 10, the line stops at (90, 0) and the arc around (90, 10) leads to
    // (100, 10).
    path.addArc(Point{maxX - tr, minY + tr}, tr, -pi / 2, 0, true);
    path.addLineTo({maxX, maxY - br});
    path.addArc(Point{maxX - br, maxY - br}, br, 0, pi / 2, true);
    path.addLineTo({minX + bl, maxY});
    path.addArc(Point{minX + bl, maxY - bl}, bl, pi / 2, pi, true);
    path.addLineTo({minX, minY + tl});
    path.addArc(Point{minX + tl, minY + tl}, tl, pi, -pi / 2, true);
    // The last arc ends on the top edge at minX + tl; closing draws the rest of that edge back to
    // the middle.
    path.close();
    return path;
}

}  // namespace orvanta
