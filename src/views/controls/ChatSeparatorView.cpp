/*
 * Places a centred title and a thin line on each side by setting frames directly.
 */
#include "views/controls/ChatSeparatorView.h"

#include "platform/ui/controls/Label.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Rect;

namespace {
constexpr double lineThickness = 1;
constexpr double lineInset = 16;
}  // namespace

void ChatSeparatorView::layoutSubviews() {
    if (!titleLabel || !leftSeparatorView || !rightSeparatorView) return;
    const Rect b = bounds();
    const auto width = titleLabel->constraintWithIdentifier(labelWidthConstraintIdentifier);
    // The title never exceeds the view. In a view 320 wide, a title of 100 starts at 110, and the
    // lines run from 16 to 110 and from 210 to 304; a title too wide leaves them at width 0.
    const double titleWidth = std::min(b.size.width, width ? width->constant() : titleLabel->intrinsicContentSize().width);
    const double titleX = (b.size.width - titleWidth) / 2;
    titleLabel->setFrame(Rect(titleX, 0, titleWidth, b.size.height));
    const double lineY = (b.size.height - lineThickness) / 2;
    leftSeparatorView->setFrame(Rect(lineInset, lineY, std::max(0.0, titleX - lineInset), lineThickness));
    const double rightX = titleX + titleWidth;
    rightSeparatorView->setFrame(Rect(rightX, lineY, std::max(0.0, b.size.width - lineInset - rightX), lineThickness));
}

}  // namespace orvanta
