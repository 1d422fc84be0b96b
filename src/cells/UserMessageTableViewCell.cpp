/*
 * Shows a message of the consumer with its time, delivery state and error mark. buildPrototype
 * creates the views and awakeFromNib styles them; setCellWithMessage then fills them in a fixed
 * order: text, receipt or checkmark, error mark, time, accessibility. The error step comes after
 * the receipt step because it takes back part of what that step shows. Delivery state appears
 * either as text or as a checkmark, depending on one setting, and an unsent message gets its
 * "sending" text only after a delay. arrangeRow computes the frames from what the views hold at
 * that moment.
 */
#include "cells/UserMessageTableViewCell.h"

#include "cells/ConversationCellAccessibilityHelper.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "cells/ConversationCellHelper.h"
#include "views/settings/ScreenSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/uikit/BezierPathAdditions.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/foundation/Date.h"

#include <algorithm>

namespace orvanta {

using platform::foundation::Date;
using platform::ui::AttributedLabel;
using platform::ui::Color;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::View;
using Status = QVMessageEntity::MessageStatus;

namespace {

std::shared_ptr<Label> labelAt(const Rect& frame) {
    auto made = Label::make();
    made->setFrame(frame);
    return made;
}

}  // namespace

UserMessageTableViewCell::UserMessageTableViewCell(std::string reuseIdentifier)
    : MessageTableViewCell(std::move(reuseIdentifier)) {}

void UserMessageTableViewCell::buildPrototype() {
    setFrame(Rect{0, 0, 320, 80});
    auto bubbleView = View::make(Rect{100, 5, 200, 50});
    auto text = AttributedLabel::make(Rect{10, 8, 180, 34});
    // Zero lines means no limit, so the text wraps over as many lines as it needs.
    text->setNumberOfLines(0);
    ViewAdditions::setClassName(*text, "label");
    bubbleView->addSubview(text);
    auto corner = platform::ui::ImageView::make();
    auto time = labelAt(Rect{100, 58, 100, 15});
    auto error = std::make_shared<ErrorMsgView>(Rect{70, 20, 22, 22});
    auto round = labelAt(Rect{0, 0, 22, 22});
    // The round label is a child of the error view, so it moves with it and needs no frame in
    // arrangeRow.
    error->addSubview(round);
    auto checks = platform::ui::ImageView::make();
    checks->setFrame(Rect{285, 58, 15, 15});
    auto receipt = labelAt(Rect{200, 58, 100, 15});
    for (const auto& view : std::vector<std::shared_ptr<View>>{bubbleView, corner, time, error, checks, receipt})
        contentView()->addSubview(view);
    bubble = bubbleView;
    label = text;
    bubbleCorner = corner;
    timeStampLabel = time;
    errorView = error;
    errorLabel = round;
    checkmarks = checks;
    readReceiptLabel = receipt;
    // The members above are weak and this list is the owning one. A derived prototype appends its
    // own views to it.
    prototypeViews_ = {bubbleView, text, corner, time, error, round, checks, receipt};
}

// The bubble at the trailing edge (at the leading one in an agent's prototype), the error mark
// before it, the time under its leading edge and the delivery state under its trailing edge;
// the bubble is at least as wide as those two.
MessageTableViewCell::Arrangement UserMessageTableViewCell::arrangeRow(double width) const {
    // The widest bubble is the row less the room on both sides: for a consumer's row of 320 that
    // is 320 - 100 - 20 = 200. The lower bound keeps a very narrow row from giving a tiny or
    // negative width.
    const double maxWidth =
        std::max(minimumBubbleWidth, bubbleOnAgentSide_ ? width - agentBubbleLeading - agentBubbleTrailing
                                                        : width - consumerBubbleLeading - consumerBubbleTrailing);
    const Arrangement inside = arrangeBubble(maxWidth);
    const auto time = timeStampLabel.lock();
    const auto receipt = readReceiptLabel.lock();
    const auto checks = checkmarks.lock();
    const double timeWidth = smallTextWidth(time);
    const double receiptWidth = smallTextWidth(receipt);
    // Receipt text and checkmark share one place, so the wider of the two counts. A hidden or
    // absent checkmark takes no room.
    const double stateWidth = std::max(receiptWidth, checks && !checks->isHidden() ? checkmarksSize : 0.0);
    // Widens a short bubble so that time and delivery state fit side by side below it, but not
    // beyond maxWidth. If the padding were 10, a text bubble of 50 with a time of 40 and a
    // checkmark of 15 would become 40 + 10 + 15 = 65 wide. Without a state no gap is added.
    const double bubbleWidth =
        std::max(inside.size.width, std::min(maxWidth, timeWidth + (stateWidth > 0 ? bubblePaddingX + stateWidth : 0)));
    // An agent's bubble is pinned by its left side and a consumer's by its right, so the latter
    // moves left as it grows: 65 wide in a row of 320 gives x = 320 - 20 - 65 = 235.
    const double bubbleX = bubbleOnAgentSide_ ? agentBubbleLeading : width - consumerBubbleTrailing - bubbleWidth;
    const Rect bubbleFrame{bubbleX, bubbleTop, bubbleWidth, inside.size.height};
    Arrangement row;
    // The frames from arrangeBubble are relative to the bubble. They are merged first, and the
    // frame of the bubble itself is added in row coordinates after them.
    row.append(inside);
    row.put(bubble.lock(), bubbleFrame);
    // The mark is centred on the bubble's height and ends 8 before it: for a bubble at x 120 it
    // starts at 120 - 22 - 8 = 90.
    row.put(errorView.lock(), Rect{bubbleFrame.minX() - errorMarkSize - 8, bubbleFrame.midY() - errorMarkSize / 2,
                                   errorMarkSize, errorMarkSize});
    // heightUnderBubble lets a cell reserve space between the bubble and the small texts; the
    // time, the receipt and the checkmark all start below it.
    const double y = bubbleFrame.maxY() + heightUnderBubble(bubbleWidth) + smallTextGap;
    // Both labels get the taller height, so they line up and the row ends under the taller one.
    const double smallHeight = std::max(smallTextHeight(time), smallTextHeight(receipt));
    row.put(time, Rect{bubbleFrame.minX(), y, timeWidth, smallHeight});
    row.put(receipt, Rect{bubbleFrame.maxX() - receiptWidth, y, receiptWidth, smallHeight});
    row.put(checks, Rect{bubbleFrame.maxX() - checkmarksSize, y, checkmarksSize, checkmarksSize});
    row.size = {width, y + smallHeight + rowBottom};
    return row;
}

void UserMessageTableViewCell::awakeFromNib() {
    // Runs before the styling because the corner radius below is derived from the round label's
    // frame.
    layoutIfNeeded();
    const auto& config = ScreenSettings::shared();
    // Half the width turns the square label into a circle: 22 wide gives a radius of 11.
    if (auto round = errorLabel.lock()) ViewAdditions::setCornerRadius(*round, round->frame().size.width * 0.5);
    if (auto view = bubble.lock()) view->setBackgroundColor(config.userBubbleBackgroundColor);
    if (auto text = label.lock()) text->setTextColor(config.userBubbleTextColor);
    if (auto time = timeStampLabel.lock()) time->setTextColor(config.userBubbleTimestampColor);
    if (auto receipt = readReceiptLabel.lock()) receipt->setTextColor(config.userBubbleSendStatusTextColor);
    setFontForContentSizeChange();
    contentView()->setBackgroundColor(Color::clear());
    setBackgroundColor(Color::clear());
    // A plain this is enough in the callback, since the observer is a member of the cell and goes
    // with it.
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
}

void UserMessageTableViewCell::setFontForContentSizeChange() {
    applyBubbleFonts({timeStampLabel.lock(), readReceiptLabel.lock()});
}

void UserMessageTableViewCell::initShapes() {
    const auto& config = ScreenSettings::shared();
    // Goes through the virtual initBubbleShapes, so a derived cell can change how the outline is
    // made without repeating the choice of radii.
    initBubbleShapes(config.userBubbleTopLeftCornerRadius, config.userBubbleTopRightCornerRadius,
                     config.userBubbleBottomLeftCornerRadius, config.userBubbleBottomRightCornerRadius);
}

void UserMessageTableViewCell::initBubbleShapes(float topLeftRadius, float topRightRadius, float bottomLeftRadius,
                                                float bottomRightRadius) {
    // The border width is read from this view, while the border colour comes from the settings.
    applyBubbleOutline(bubbleShape, bubbleBorderShape, {topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius},
                       ViewAdditions::borderWidth(*this), ScreenSettings::shared().userBubbleBorderColor, sublayers);
}

void UserMessageTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool showReceipt) {
    const auto& config = ScreenSettings::shared();
    // Set before anything else, because the error mark, the accessibility code and the delayed
    // "sending" callback all read this member. With a null message the member is cleared and the
    // views are left as they are.
    message = shown;
    if (!shown) return;
    fillMessageText(*shown);
    handleReceiptMode(shown, showReceipt);
    if (auto round = errorLabel.lock()) {
        round->setTextColor(config.userBubbleErrorTextColor);
        ViewAdditions::setBorderColor(*round, config.userBubbleErrorBorderColor);
    }
    // Must follow handleReceiptMode: for a failed message it removes the checkmark image and hides
    // the receipt that the earlier call has just set up.
    configureErrorMode(shown->status() == Status::error);
    if (auto time = timeStampLabel.lock())
        time->setText(UITimestampsFormatter::getMessageBubbleTimestamp(shown->timestamp()));
    // Comes last because it describes the finished contents. The call is virtual, so a derived
    // cell builds its own element list here.
    configureCellAccessibility();
}

void UserMessageTableViewCell::handleReceiptMode(const std::shared_ptr<QVMessageEntity>& shown, bool showReceipt) {
    auto checks = checkmarks.lock();
    auto receipt = readReceiptLabel.lock();
    // The two modes exclude each other, and each one also switches off the other's view, including
    // its accessibility flag, so a reused cell does not show both.
    if (ScreenSettings::shared().isReadReceiptTextMode) {
        if (checks) {
            checks->setHidden(true);
            checks->setIsAccessibilityElement(false);
        }
        if (receipt) {
            receipt->setHidden(!showReceipt);
            receipt->setIsAccessibilityElement(showReceipt);
        }
        // Runs even when the receipt is hidden, so the text and the start of the sending delay are
        // kept up to date regardless of showReceipt.
        configureReadReceiptText(shown);
        return;
    }
    if (checks) {
        checks->setTintColor(ConversationCellHelper::checkmarksTintColor(*shown));
        checks->setHidden(false);
        checks->setIsAccessibilityElement(true);
        // A reused cell must not keep the previous message's mark.
        checks->setImage(ConversationCellHelper::checkmarksImageForMessage(*shown));
        // The label follows the image: a status without a checkmark image clears it, so nothing is
        // read out for a mark that is not there.
        checks->setAccessibilityLabel(
            checks->image() ? std::optional(ConversationCellAccessibilityHelper::accessibilityLabelForCheckmarkImage(*shown))
                            : std::nullopt);
    }
    if (receipt) {
        receipt->setHidden(true);
        receipt->setIsAccessibilityElement(false);
    }
}

void UserMessageTableViewCell::configureReadReceiptText(const std::shared_ptr<QVMessageEntity>& shown) {
    auto receipt = readReceiptLabel.lock();
    if (receipt) receipt->setText(ConversationCellHelper::readReceiptTextForMessage(*shown));
    const auto status = shown->status();
    // Once the message has left the unsent states the time stamp is dropped, so if it returns to
    // one of them the delay starts again from zero.
    if (status != Status::pending && status != Status::created) {
        shown->requestedToShowSendingState = std::nullopt;
        return;
    }
    const auto sendingText = [] { return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextSending); };
    // The stamp lives on the message and not on the cell, so it survives cell reuse. The first
    // call for an unsent message sets it and schedules the text; later calls take the branch at
    // the end and schedule nothing more.
    if (!shown->requestedToShowSendingState) {
        shown->requestedToShowSendingState = Date::now();
        auto weakSelf = std::weak_ptr<UserMessageTableViewCell>(
            std::static_pointer_cast<UserMessageTableViewCell>(shared_from_this()));
        // The cell is held weakly, so the pending call does not keep it alive. The message is held
        // strongly, so its address cannot be taken by another message before the comparison below.
        Utils::delay(sendingTextDelay, [weakSelf, shown, sendingText] {
            auto self = weakSelf.lock();
            // By now the cell may be gone or reused for another message; in both cases its receipt
            // must not change.
            if (!self || self->message != shown) return;
            const auto now = shown->status();
            // The status is read again because the message may have been sent or have failed
            // during the delay.
            if (now != Status::pending && now != Status::created) return;
            if (auto label = self->readReceiptLabel.lock()) label->setText(sendingText());
            // The longer text keeps to the bubble's trailing edge.
            self->setNeedsLayout();
            self->configureCellAccessibility();
        });
        return;
    }
    // Covers a cell filled again while the message is still unsent: after 7 seconds the text
    // appears at once, while after 3 seconds the normal receipt text stays for now.
    const auto waited = Date::now().timeIntervalSince1970() - shown->requestedToShowSendingState->timeIntervalSince1970();
    if (waited > sendingTextDelay && receipt) receipt->setText(sendingText());
}

// Shows or withdraws the error mark. Withdrawing it does not bring the receipt or the checkmark
// back; that is left to handleReceiptMode, which runs before it on each fill.
void UserMessageTableViewCell::configureErrorMode(bool isError) {
    auto error = errorView.lock();
    if (isError) {
        if (auto checks = checkmarks.lock()) checks->setImage(std::nullopt);
        if (auto receipt = readReceiptLabel.lock()) {
            receipt->setHidden(true);
            receipt->setIsAccessibilityElement(false);
        }
        if (error) {
            error->setHidden(false);
            // Gives the mark the message it stands for. This relies on the message member being
            // set already, and the other branch clears it so that a reused cell does not point to
            // an earlier failure.
            error->associatedMessage = message;
            error->setIsAccessibilityElement(true);
        }
        return;
    }
    if (error) {
        error->setHidden(true);
        error->setIsAccessibilityElement(false);
        error->associatedMessage = nullptr;
    }
}

void UserMessageTableViewCell::configureCellAccessibility() {
    if (!message) return;
    auto text = label.lock();
    if (text) text->setAccessibilityLabel(ConversationCellAccessibilityHelper::accessibilityLabelTextForMessage(*message));
    std::vector<std::shared_ptr<View>> elements;
    // This order is the one given to assistive technology: text, error mark, checkmark, receipt,
    // time. Views that do not exist are left out, while hidden ones stay in the list and are
    // controlled by their own accessibility flag.
    for (std::shared_ptr<View> view : std::initializer_list<std::shared_ptr<View>>{
             text, errorView.lock(), checkmarks.lock(), readReceiptLabel.lock(), timeStampLabel.lock()})
        if (view) elements.push_back(view);
    accessibilityElements = elements;
}

}  // namespace orvanta
