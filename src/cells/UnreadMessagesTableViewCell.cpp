/*
 * Draws a divider row: a centred text in a box of fixed width, with colours and corner radius from
 * the shared settings. make() builds the views before waking the row, and setCell then supplies
 * the text. Several methods dereference the weak view pointers directly, so they may run only
 * after buildPrototype.
 */
#include "cells/UnreadMessagesTableViewCell.h"

#include "foundation/uikit/FontAdditions.h"
#include "views/settings/ScreenSettings.h"

namespace orvanta {

using platform::ui::Rect;

UnreadMessagesTableViewCell::UnreadMessagesTableViewCell(std::string reuseIdentifier)
    : MessageTableViewCell(std::move(reuseIdentifier)) {}

std::shared_ptr<UnreadMessagesTableViewCell> UnreadMessagesTableViewCell::make(const std::string& reuseIdentifier) {
    auto row = std::make_shared<UnreadMessagesTableViewCell>(reuseIdentifier);
    row->buildPrototype();
    row->awakeFromNib();
    return row;
}

void UnreadMessagesTableViewCell::buildPrototype() {
    setFrame(Rect{0, 0, 320, rowHeight});
    auto box = platform::ui::View::make(Rect{100, 6, boxWidth, 24});
    auto text = platform::ui::AttributedLabel::make(Rect{8, 4, 104, 16});
    text->setTextAlignment(platform::ui::TextAlignment::center);
    box->addSubview(text);
    contentView()->addSubview(box);
    labelView = box;
    label = text;
    // Keeps strong references for the row; labelView and label above are weak.
    prototypeViews_ = {box, text};
}

MessageTableViewCell::Arrangement UnreadMessagesTableViewCell::arrangeRow(double width) const {
    Arrangement row;
    if (auto box = labelView.lock()) {
        const auto frame = box->frame();
        // Only the horizontal place depends on the row's width. At 320 the box starts at (320 -
        // 120) / 2 = 100, as in the prototype; at 400 it starts at 140. Top and height are taken
        // over from the current frame.
        row.put(box, Rect{(width - boxWidth) / 2, frame.minY(), boxWidth, frame.height()});
    }
    // The height is fixed at 36, so the table gets the same row height whatever the text.
    row.size = {width, rowHeight};
    return row;
}

void UnreadMessagesTableViewCell::awakeFromNib() {
    setConfigurations();
    // Registers for later text size changes; setCell applies the font itself when the row is
    // filled.
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
}

void UnreadMessagesTableViewCell::setConfigurations() {
    const auto& config = ScreenSettings::shared();
    labelView.lock()->setBackgroundColor(config.unreadMessagesDividerBackgroundColor);
    label.lock()->setTextColor(config.unreadMessagesDividerTextColor);
}

void UnreadMessagesTableViewCell::initShapes() {
    labelView.lock()->layer()->setCornerRadius(static_cast<double>(ScreenSettings::shared().unreadMessagesCornersRadius));
}

void UnreadMessagesTableViewCell::setCell(const CustomCellData& object) {
    label.lock()->setText(object.text);
    // The row itself carries the text as its accessibility label, so it must be updated together
    // with the visible text.
    setAccessibilityLabel(object.text);
    setFontForContentSizeChange();
}

void UnreadMessagesTableViewCell::setFontForContentSizeChange() {
    label.lock()->setFont(FontAdditions::qvPreferredFont(platform::ui::TextStyle::caption1,
                                                         QVPreferredFontType::conversationFeed));
}

}  // namespace orvanta
