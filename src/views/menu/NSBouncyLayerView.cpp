/*
 * Draws the panel as one closed shape with a curved top, bent by the sideToCenterDelta that was
 * last set.
 */
#include "views/menu/NSBouncyLayerView.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/layers/GraphicsContext.h"

namespace orvanta {

using platform::ui::Point;

void NSBouncyLayerView::draw(const platform::ui::Rect& rect) {
    const double w = rect.size.width;
    const double h = rect.size.height;
    platform::ui::BezierPath path;
    path.moveTo(Point{0, yOffset});
    // The control point lies off the curve, whose middle moves by half the delta: a delta of 10
    // puts it at y = 25, not 30.
    path.addQuadCurveTo(Point{w, yOffset}, Point{w / 2, yOffset + sideToCenterDelta});
    path.addLineTo(Point{w, h});
    path.addLineTo(Point{0, h});
    path.close();
    auto* context = platform::ui::GraphicsContext::current();
    if (context == nullptr) return;
    context->addPath(path);
    if (fillColor) context->setFillColor(*fillColor);
    context->fillPath(false);
}

}  // namespace orvanta
