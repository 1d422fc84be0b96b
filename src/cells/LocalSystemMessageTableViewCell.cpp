/*
 * Shows the rows that are plain notices rather than bubbles: centred wrapped text, the same with a
 * thin line at the top for the break between conversations, and the same in another colour for
 * controller messages. The header's factory runs buildPrototype and then awakeFromNib, because
 * waking looks up the label that building tagged. A fill stores the message, sets text and colour
 * and requests layout; subclasses run the base fill first and then replace its colour. Measuring
 * and layout both go through textFrame, so the height reported to the table matches the frames the
 * views get.
 */
#include "cells/LocalSystemMessageTableViewCell.h"

#include "views/settings/ScreenSettings.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "foundation/utilities/QVColor.h"
#include "platform/ui/controls/AttributedLabel.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Color;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::View;

LocalSystemMessageTableViewCell::LocalSystemMessageTableViewCell(std::string reuseIdentifier)
    : TableViewCell(platform::ui::TableViewCellStyle::standard, std::move(reuseIdentifier)) {}

void LocalSystemMessageTableViewCell::buildPrototype() {
    auto main = View::make(Rect{0, 0, 320, 30});
    auto text = platform::ui::AttributedLabel::make(Rect{16, 5, 288, 18});
    text->setNumberOfLines(0);
    text->setTextAlignment(platform::ui::TextAlignment::center);
    // awakeFromNib and the cell provider find the label by this tag, so the string has to match
    // theirs.
    ViewAdditions::setClassName(*text, "label");
    main->addSubview(text);
    contentView()->addSubview(main);
    mainView = main;
    messageLabel = text;
    // The outlets are weak, so this list keeps the views alive whatever happens to the view tree.
    prototypeViews_ = {main, text};
}

// At width 320 the text gets 320 - 2 * 16 = 288, and a text 14 high yields the frame 16, 3, 288,
// 14. Widths under 32 clamp to zero instead of going negative. A hidden or missing label counts as
// zero high.
Rect LocalSystemMessageTableViewCell::textFrame(double width) const {
    const auto text = messageLabel.lock();
    const double textWidth = std::max(0.0, width - 2 * textInset);
    const double height = text && !text->isHidden() ? text->sizeThatFits({textWidth, 0}).height : 0;
    return {textInset, textTop, textWidth, height};
}

void LocalSystemMessageTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double width = bounds().width();
    if (auto main = mainView.lock()) main->setFrame(Rect{0, 0, width, sizeThatFits({width, 0}).height});
    if (auto text = messageLabel.lock()) text->setFrame(textFrame(width));
}

// A width of zero or less means the row's current width. With text 14 high the row is 3 + 14 + 7 =
// 24; without visible text it is 10.
platform::ui::Size LocalSystemMessageTableViewCell::sizeThatFits(const platform::ui::Size& size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    return {width, textFrame(width).maxY() + textBottom};
}

void LocalSystemMessageTableViewCell::awakeFromNib() {
    const auto labels = ViewAdditions::getViewsByClass(*this, "label");
    if (!labels.empty())
        if (auto attributed = std::dynamic_pointer_cast<platform::ui::AttributedLabel>(labels.front()))
            attributed->setTextColor(ScreenSettings::shared().systemBubbleTextColor);
    setFontForContentSizeChange();
    // The callback holds a bare `this`; the observer is a member, so it is destroyed along with
    // the cell it points to.
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
    contentView()->setBackgroundColor(Color::clear());
    setBackgroundColor(Color::clear());
}

void LocalSystemMessageTableViewCell::setFontForContentSizeChange() {
    if (auto text = messageLabel.lock())
        text->setFont(FontAdditions::qvPreferredFont(platform::ui::TextStyle::caption1, QVPreferredFontType::conversationFeed));
}

// The receipt flag is ignored, as a notice has none. A null message empties the text. The colour
// is set on every fill and replaces the one from awakeFromNib.
void LocalSystemMessageTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool) {
    message = shown;
    if (auto text = messageLabel.lock()) {
        text->setText(shown ? shown->content() : std::string());
        text->setTextColor(QVColor::QVDarkGray2());
    }
    // This call is virtual and has to follow setText: the separator's version may empty the label
    // again.
    configureCellAccessibility();
    setNeedsLayout();
    setNeedsDisplay();
}

void LocalSystemMessageTableViewCell::configureCellAccessibility() {
    if (message) setAccessibilityLabel(message->content());
}

// The base goes first because it creates the label and main view used here. The three constraints
// exist only after this method, and setUIConstraints uses them without a null check, so a row must
// be built before it is filled.
void SeperatorSystemMessageTableViewCell::buildPrototype() {
    LocalSystemMessageTableViewCell::buildPrototype();
    auto main = mainView.lock();
    auto text = messageLabel.lock();
    auto line = View::make(Rect{16, 0, 288, 1});
    main->addSubview(line);
    separatorView = line;
    prototypeViews_.push_back(line);
    labelTopConstratint = LayoutConstraint::make(text, LayoutAttribute::top, labelTopConstant);
    labelBottomConstratint = LayoutConstraint::make(text, LayoutAttribute::bottom, labelBottomConstant);
    separatorViewBottomConstratint = LayoutConstraint::make(line, LayoutAttribute::bottom, separatorViewBottomConstant);
}

// The base layout knows nothing of the line, so it is placed here: one point high at the row's
// top, from 16 to 304 in a row 320 wide.
void SeperatorSystemMessageTableViewCell::layoutSubviews() {
    LocalSystemMessageTableViewCell::layoutSubviews();
    if (auto line = separatorView.lock()) line->setFrame(Rect{textInset, 0, std::max(0.0, bounds().width() - 2 * textInset), 1});
}

void SeperatorSystemMessageTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown,
                                                             bool showReceipt) {
    LocalSystemMessageTableViewCell::setCellWithMessage(shown, showReceipt);
    setSeparatorCellConfigurations();
}

// Runs after the base fill, whose grey it replaces. The line is hidden rather than removed, so a
// reused row can show it again when the setting changes.
void SeperatorSystemMessageTableViewCell::setSeparatorCellConfigurations() {
    const auto& config = ScreenSettings::shared();
    if (auto text = messageLabel.lock()) text->setTextColor(config.conversationSeparatorTextColor);
    if (auto line = separatorView.lock()) {
        line->setBackgroundColor(config.conversationSeparatorTextColor);
        line->setHidden(!config.enableConversationSeparatorLine);
    }
    setUIConstraints();
}

// With both parts on, the constants stay at 5, 7 and 7. A line alone drops the top to 0, and text
// alone drops the room below the line to 0.
void SeperatorSystemMessageTableViewCell::setUIConstraints() {
    const auto& config = ScreenSettings::shared();
    const bool line = config.enableConversationSeparatorLine;
    const bool text = config.enableConversationSeparatorTextMessage;
    double top = labelTopConstant, bottom = labelBottomConstant, below = separatorViewBottomConstant;
    if (line && !text) top = 0;
    if (!line && text) below = 0;
    // Nothing to show: the row keeps a hairline of height instead of collapsing to zero.
    if (!line && !text) top = bottom = below = 0.1;
    labelTopConstratint->setConstant(top);
    labelBottomConstratint->setConstant(bottom);
    separatorViewBottomConstratint->setConstant(below);
    setNeedsLayout();
    layoutIfNeeded();
}

// Called from the base fill once the text is set. With separator text turned off, the label is
// emptied and the row is hidden from assistive technology. The other branch sets both flags back,
// since a reused row may still carry the hidden state.
void SeperatorSystemMessageTableViewCell::configureCellAccessibility() {
    if (ScreenSettings::shared().enableConversationSeparatorTextMessage) {
        if (message) setAccessibilityLabel(message->content());
        setIsAccessibilityElement(true);
        accessibilityElementsHidden = false;
        return;
    }
    if (auto text = messageLabel.lock()) text->setText(std::string());
    setIsAccessibilityElement(false);
    accessibilityElementsHidden = true;
}

void ControllerMessageTableViewCell::awakeFromNib() {
    LocalSystemMessageTableViewCell::awakeFromNib();
    if (auto text = messageLabel.lock()) text->setTextColor(ScreenSettings::shared().controllerBubbleTextColor);
}

// The base fill paints the text grey each time, so the controller colour has to be put back after
// it; setting it on waking alone would not last past the first fill.
void ControllerMessageTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown,
                                                        bool showReceipt) {
    LocalSystemMessageTableViewCell::setCellWithMessage(shown, showReceipt);
    if (auto text = messageLabel.lock()) text->setTextColor(ScreenSettings::shared().controllerBubbleTextColor);
}

}  // namespace orvanta
