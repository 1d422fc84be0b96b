#include "cells/MessageTableViewCell.h"

#include "facade/MessagingConfig.h"
#include "foundation/logging/LogsManager.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Rect;

MessageTableViewCell::MessageTableViewCell(std::string reuseIdentifier)
    : TableViewCell(platform::ui::TableViewCellStyle::standard, std::move(reuseIdentifier)) {}

void MessageTableViewCell::initShapes() { QVLOG_WARNING("This method should be overriden by the displaying cell!"); }

void MessageTableViewCell::draw(const Rect& rect) {
    TableViewCell::draw(rect);
    initShapes();
}

void MessageTableViewCell::toggleOverlayView(bool show) {
    const auto& config = MessagingConfig::shared();
    if (!config.enableBubblesOverlayOnLongPress || !message) return;
    if (!show) {
        if (bubbleOverlayView) bubbleOverlayView->removeFromSuperview();
        return;
    }
    auto bubbleView = bubble.lock();
    if (!bubbleView) return;
    const bool user = message->isUserMessage();
    if (bubbleOverlayView) bubbleOverlayView->removeFromSuperview();
    const auto frame = bubbleView->frame();
    bubbleOverlayView = platform::ui::View::make(Rect{0, 0, frame.size.width, frame.size.height});
    bubbleOverlayView->setBackgroundColor(user ? config.userBubbleLongPressOverlayColor
                                               : config.remoteUserBubbleLongPressOverlayColor);
    bubbleOverlayView->setAlpha(user ? config.userBubbleLongPressOverlayAlpha
                                     : config.remoteUserBubbleLongPressOverlayAlpha);
    bubbleView->addSubview(bubbleOverlayView);
}

void MessageTableViewCell::applyBubbleOutline(const platform::ui::BezierPath& outline,
                                              const platform::ui::Color& borderColor, double borderWidth) {
    auto bubbleView = bubble.lock();
    if (!bubbleView) return;
    bubbleShape->setPath(outline);
    bubbleView->layer()->setMask(bubbleShape);
    bubbleBorderShape->setPath(outline);
    bubbleBorderShape->setFillColor(std::nullopt);
    bubbleBorderShape->setStrokeColor(borderColor);
    bubbleBorderShape->setLineWidth(borderWidth);
    const auto& sublayers = bubbleView->layer()->sublayers();
    if (std::find(sublayers.begin(), sublayers.end(), bubbleBorderShape) == sublayers.end())
        bubbleView->layer()->addSublayer(bubbleBorderShape);
}

}  // namespace orvanta
