/*
 * Finds how tall the texts of a link-preview item become at a given width, by laying each one out
 * in a throwaway label with the item's own font. The single heights come back uncapped; the
 * combined height applies the maximums the item cell declares, so fonts and limits have one
 * source.
 */
#include "cells/linkpreview/LinkPreviewCellHelper.h"

#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"
#include "platform/ui/controls/Label.h"

#include <algorithm>
#include <limits>

namespace orvanta {

namespace {

// A line count of 0 sets no limit. The height offered to sizeThatFits is unbounded, so width and
// line count alone hold the result down.
double measured(double width, const std::string& text, int lines, const platform::ui::Font& font) {
    if (text.empty()) return 0;
    auto label = platform::ui::Label::make({}, platform::ui::Rect{0, 0, width, 0});
    label->setNumberOfLines(lines);
    label->setFont(font);
    label->setText(text);
    return label->sizeThatFits({width, std::numeric_limits<double>::max()}).height;
}

}  // namespace

using Item = CustomImageItemCollectionViewCell;

double LinkPreviewCellHelper::titleLabelHeight(double width, const std::string& text) {
    return measured(width, text, 0, Item::captionTitleLabelFont());
}

double LinkPreviewCellHelper::descriptionLabelHeight(double width, const std::string& text) {
    return measured(width, text, 0, Item::captionDescriptionLabelFont());
}

double LinkPreviewCellHelper::siteNameLabelHeight(double width, const std::string& text) {
    return measured(width, text, 2, Item::siteNameLabelFont());
}

double LinkPreviewCellHelper::labelsHeight(double width, const std::string& titleText, const std::string& descriptionText,
                                           const std::string& siteName) {
    // Each height is capped before the sum, so an overlong title cannot take the room a short
    // description leaves over.
    const double texts = std::min(titleLabelHeight(width, titleText), Item::captionTitleLabelMaxHeightConstant) +
                         std::min(descriptionLabelHeight(width, descriptionText),
                                  Item::captionDescriptionLabelMaxHeightConstant);
    return texts + std::min(siteNameLabelHeight(width, siteName), Item::siteNameLabelMaxHeightConstant);
}

}  // namespace orvanta
