/*
 * Keeps text at the top by narrowing the drawing rectangle to the text's measured height, which
 * leaves the base label no spare height to centre it in.
 */
#include "foundation/uikit/TopAlignedLabel.h"

#include "platform/ui/text/TextMetrics.h"

#include <limits>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::TextMetrics;

void TopAlignedLabel::drawText(const Rect& rect) {
    if (!text()) {
        Label::drawText(rect);
        return;
    }
    TextMetrics::Options options;
    options.maxWidth = frame().width();
    // Only the width limits the measurement, so wrapped lines beyond the frame's height still
    // count.
    options.maxHeight = std::numeric_limits<double>::max();
    options.lineBreakMode = lineBreakMode();
    options.glyphs = false;
    const double height = TextMetrics::layout(*text(), font(), options).size.height;
    Label::drawText(Rect(0, 0, frame().width(), height));
}

void TopAlignedLabel::prepareForInterfaceBuilder() { layer()->setBorderWidth(1.0); }

}  // namespace orvanta
