/*
 * Gives bubble rows their shared parts: building the agent-side views, styling and filling the
 * text, computing frames and drawing the outline. Frames are first collected in an Arrangement
 * without touching a view; layoutSubviews applies them, while sizeThatFits reads only their
 * height, so measuring has no side effects. Subclasses steer this through arrangeRow,
 * arrangeBubble and heightUnderBubble, which agentSideRow combines. The outline is cut later,
 * during draw, from the frame that layout gave the bubble.
 */
#include "cells/MessageTableViewCell.h"

#include "cells/ConversationCellHelper.h"
#include "foundation/settings/CoreSettings.h"
#include "views/settings/ScreenSettings.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/BezierPathAdditions.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ViewAdditions.h"

#include <algorithm>
#include <cmath>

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
    const auto& config = ScreenSettings::shared();
    if (!config.enableBubblesOverlayOnLongPress || !message) return;
    if (!show) {
        if (bubbleOverlayView) bubbleOverlayView->removeFromSuperview();
        return;
    }
    auto bubbleView = bubble.lock();
    if (!bubbleView) return;
    const bool user = message->isUserMessage();
    // An overlay still in place leaves first, so showing twice does not darken the bubble twice.
    if (bubbleOverlayView) bubbleOverlayView->removeFromSuperview();
    const auto frame = bubbleView->frame();
    // The overlay lives in the bubble's own coordinates, so it starts at 0, 0 whatever the
    // bubble's place in the row.
    bubbleOverlayView = platform::ui::View::make(Rect{0, 0, frame.size.width, frame.size.height});
    bubbleOverlayView->setBackgroundColor(user ? config.userBubbleLongPressOverlayColor
                                               : config.remoteUserBubbleLongPressOverlayColor);
    bubbleOverlayView->setAlpha(user ? config.userBubbleLongPressOverlayAlpha
                                     : config.remoteUserBubbleLongPressOverlayAlpha);
    bubbleView->addSubview(bubbleOverlayView);
}

// The outline path is in the bubble's coordinates, starting at 0, 0, and serves both as clip and
// as stroke. Nothing happens when the bubble is gone.
void MessageTableViewCell::applyBubbleOutline(const std::shared_ptr<platform::ui::ShapeLayer>& mask,
                                              const std::shared_ptr<platform::ui::ShapeLayer>& border,
                                              CornerRadii radii, double borderWidth,
                                              const platform::ui::Color& borderColor,
                                              std::vector<std::shared_ptr<platform::ui::ShapeLayer>>& previousBorders) {
    auto bubbleView = bubble.lock();
    if (!bubbleView) return;
    // Pending layout is settled first, because the path below is built from the bubble's frame.
    bubbleView->layoutIfNeeded();
    bubbleView->layer()->setMask(nullptr);
    for (const auto& layer : previousBorders) layer->removeFromSuperlayer();
    previousBorders.clear();
    const auto frame = bubbleView->frame();
    const auto outline = BezierPathAdditions::roundedRect(Rect{{0, 0}, frame.size}, radii.topLeft, radii.topRight,
                                                          radii.bottomLeft, radii.bottomRight);
    // Bounds and position share one centre, so the offset cancels out for a layer anchored in its
    // middle. For a bubble at 48, 5 sized 200 by 50 both centres are 148, 30, and path point 0, 0
    // lands on the bubble's own corner. Changing only one of the two would shift the clip.
    mask->setBounds(frame);
    mask->setPosition({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    mask->setPath(outline);
    border->setFrame(bounds());
    border->setPath(outline);
    // The stroke is centred on the path and the mask cuts off its outer half, so a width of 2
    // shows about 1 inside the bubble.
    border->setLineWidth(borderWidth);
    border->setStrokeColor(borderColor);
    border->setFillColor(platform::ui::Color::clear());
    bubbleView->layer()->setMask(mask);
    bubbleView->layer()->insertSublayer(border, 0);
    previousBorders.push_back(border);
}

void MessageTableViewCell::Arrangement::apply() const {
    for (const auto& [view, frame] : frames) view->setFrame(frame);
}

void MessageTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    arrangeRow(bounds().width()).apply();
}

platform::ui::Size MessageTableViewCell::sizeThatFits(const platform::ui::Size& size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    double height = arrangeRow(width).size.height;
    // A row takes whole lines of the feed's text (to the nearest, but never over what it shows;
    // only its bottom margin gives way): the space between two messages is then the same wherever
    // the list puts a row.
    const auto text = label.lock();
    // Without a label there is no line height to divide by, and the height stays as arranged.
    const double line = text ? text->font().lineHeight() : 0;
    if (line > 0) {
        // With a line of 18, a height of 56 rounds to 3 lines, 54, taking 2 from the bottom
        // margin. A height of 61 also rounds to 3, but its content of 56 needs 4, so the row
        // becomes 72. The tiny subtraction keeps content of exactly 3 lines from being pushed to 4
        // by floating-point error.
        const double lines = std::max({1.0, std::round(height / line), std::ceil((height - rowBottom) / line - 1e-9)});
        height = lines * line;
    }
    return {width, height};
}

MessageTableViewCell::Arrangement MessageTableViewCell::arrangeRow(double width) const {
    // The content view and what it holds, as the prototype placed them.
    double bottom = 0;
    // Goes two levels deep, adding each holder's offset to its views' lower edges. Hidden views
    // take no room, and the row never gets lower than defaultHeight.
    for (const auto& holder : subviews()) {
        for (const auto& view : holder->subviews())
            if (!view->isHidden()) bottom = std::max(bottom, holder->frame().minY() + view->frame().maxY());
    }
    Arrangement row;
    row.size = {width, std::max(defaultHeight, bottom + rowBottom)};
    return row;
}

// With a limit of 200 the text may use 180. Text measuring 100 by 18 gives a bubble of 120 by 34,
// and text 20 wide is raised to the minimum of 60. The limit wins over that minimum, and without a
// label the bubble is 60 by 16.
MessageTableViewCell::Arrangement MessageTableViewCell::arrangeBubble(double maxWidth) const {
    Arrangement inside;
    auto text = label.lock();
    const double textWidth = std::max(0.0, maxWidth - 2 * bubblePaddingX);
    const platform::ui::Size fits = text ? text->sizeThatFits({textWidth, 0}) : platform::ui::Size{};
    const platform::ui::Size used{std::min(fits.width, textWidth), fits.height};
    inside.put(text, Rect{bubblePaddingX, bubblePaddingY, used.width, used.height});
    inside.size = {std::min(maxWidth, std::max(minimumBubbleWidth, used.width + 2 * bubblePaddingX)),
                   used.height + 2 * bubblePaddingY};
    return inside;
}

// At width 320 the bubble may take 320 - 48 - 72 = 200. A bubble 34 high ends at 39; with nothing
// hanging under it, a time 14 high starts at 42 and ends at 56, so the row is 61 high.
MessageTableViewCell::Arrangement MessageTableViewCell::agentSideRow(double width,
                                                                     const std::shared_ptr<platform::ui::View>& avatar,
                                                                     const std::shared_ptr<platform::ui::Label>& under) const {
    const double maxWidth = std::max(minimumBubbleWidth, width - agentBubbleLeading - agentBubbleTrailing);
    const Arrangement inside = arrangeBubble(maxWidth);
    const Rect bubbleFrame{agentBubbleLeading, bubbleTop, inside.size.width, inside.size.height};
    Arrangement row;
    // The inner frames are already in the bubble's coordinates, so they join the list unshifted.
    row.append(inside);
    row.put(bubble.lock(), bubbleFrame);
    double bottom = bubbleFrame.maxY() + heightUnderBubble(bubbleFrame.width());
    if (under && !under->isHidden()) {
        const double height = smallTextHeight(under);
        row.put(under, Rect{agentBubbleLeading, bottom + smallTextGap, smallTextWidth(under), height});
        bottom += smallTextGap + height;
    }
    // The avatar's foot meets the bubble's: for a bubble ending at 39 it starts at 7. A bubble
    // only 30 high would put it at 3, so it stays at 5 and reaches 37, below the bubble's 35. The
    // row height therefore takes the lower of the two ends.
    const double avatarTop = std::max(bubbleTop, bubbleFrame.maxY() - avatarSize);
    row.put(avatar, Rect{avatarLeading, avatarTop, avatarSize, avatarSize});
    row.size = {width, std::max(bottom, avatarTop + avatarSize) + rowBottom};
    return row;
}

// Unlike smallTextWidth, this does not look at whether the label is hidden; the caller checks
// that, as agentSideRow does.
double MessageTableViewCell::smallTextHeight(const std::shared_ptr<platform::ui::Label>& text) {
    return text ? text->font().lineHeight() : 0;
}

double MessageTableViewCell::smallTextWidth(const std::shared_ptr<platform::ui::Label>& text) {
    if (!text || text->isHidden()) return 0;
    return text->sizeThatFits({0, 0}).width;
}

// These frames are starting values that agentSideRow replaces; a cell that keeps the default
// arrangeRow is measured from them. `bubble` and `label` are weak, while the returned struct
// shares ownership of the views.
MessageTableViewCell::AgentSideViews MessageTableViewCell::buildAgentSidePrototype() {
    setFrame(Rect{0, 0, 320, 80});
    AgentSideViews views;
    views.avatar = platform::ui::View::make(Rect{8, 30, 32, 32});
    views.icon = platform::ui::ImageView::make();
    views.icon->setFrame(Rect{0, 0, 32, 32});
    views.avatar->addSubview(views.icon);
    views.bubbleView = platform::ui::View::make(Rect{48, 5, 200, 50});
    views.text = platform::ui::AttributedLabel::make(Rect{10, 8, 180, 34});
    views.text->setNumberOfLines(0);
    ViewAdditions::setClassName(*views.text, "label");
    views.bubbleView->addSubview(views.text);
    contentView()->addSubview(views.avatar);
    contentView()->addSubview(views.bubbleView);
    bubble = views.bubbleView;
    label = views.text;
    return views;
}

void MessageTableViewCell::styleAgentSide(platform::ui::Label* time, platform::ui::View* avatar,
                                          platform::ui::ImageView* icon) {
    // The corner radii below come from the frames, so layout is settled first; a picture 32 wide
    // gets a radius of 16.
    contentView()->layoutIfNeeded();
    const auto& config = ScreenSettings::shared();
    if (auto view = bubble.lock()) view->setBackgroundColor(config.remoteUserBubbleBackgroundColor);
    if (auto text = label.lock()) text->setTextColor(config.remoteUserBubbleTextColor);
    if (time) time->setTextColor(config.remoteUserBubbleTimestampColor);
    if (icon) {
        icon->layer()->setCornerRadius(icon->frame().size.width * 0.5);
        icon->setClipsToBounds(true);
    }
    if (avatar) {
        avatar->layer()->setCornerRadius(avatar->frame().size.width * 0.5);
        // Only the picture is clipped to the circle; the container leaves its content free to
        // reach past its edge.
        avatar->setClipsToBounds(false);
    }
}

// Does nothing unless the host named a feed font, so other labels keep the alignment and line
// height they have.
void MessageTableViewCell::applyFeedFontLineLayout() {
    auto text = label.lock();
    if (!text || !CoreSettings::shared().customFontNameConversationFeed) return;
    text->verticalAlignment = platform::ui::AttributedLabel::VerticalAlignment::center;
    // Below zero the label keeps its natural line height.
    text->lineHeightMultiple = -1.0;
}

void MessageTableViewCell::fillMessageText(const QVMessageEntity& shown) {
    applyFeedFontLineLayout();
    auto text = label.lock();
    if (!text) return;
    const auto look =
        ConversationCellHelper::linkAttrs(shown.messageType().value_or("")).value_or(platform::ui::TextAttributes{});
    // The look is set on every fill, even when empty, so a reused row does not keep the links of
    // the message before. It has to precede the text, and link detection has to follow it. A
    // pressed link looks the same as a resting one.
    text->linkAttributes = look;
    text->activeLinkAttributes = look;
    text->setText(shown.content());
    ConversationCellHelper::setupHyperlinkDetection(*text);
    // A reused row keeps its size: the new text needs a layout of its own.
    setNeedsLayout();
}

// The message font also sets the line height that sizeThatFits rounds rows to, so changing it
// changes row heights. Null entries among the small texts are skipped.
void MessageTableViewCell::applyBubbleFonts(const std::vector<std::shared_ptr<platform::ui::Label>>& smallTexts) {
    using platform::ui::TextStyle;
    const auto feed = QVPreferredFontType::conversationFeed;
    if (auto text = label.lock()) text->setFont(FontAdditions::qvPreferredFont(TextStyle::subheadline, feed));
    const auto small = FontAdditions::qvPreferredFont(TextStyle::caption1, feed);
    for (const auto& smallText : smallTexts)
        if (smallText) smallText->setFont(small);
}

}  // namespace orvanta
