#pragma once

#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVCustomObject.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "platform/ui/lists/TableViewCell.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

// What a message row tells the conversation screen.
class MessageTableViewCellDelegate {
public:
    virtual ~MessageTableViewCellDelegate() = default;
    virtual void avatarViewTapped(platform::ui::TableViewCell& inCell) = 0;
    virtual void messageContentWasUpdated(platform::ui::TableViewCell& at, bool shouldReloadRow) = 0;
};

// How the screen fills any message row without knowing its class.
class QVUITableViewCellProtocol {
public:
    virtual ~QVUITableViewCellProtocol() = default;
    virtual void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) = 0;
    virtual void setCellWithDefaultAvatar(const std::optional<platform::ui::Image>& /*customDefaultAvatar*/) {}
};

// The row object of the one row that is no stored message: the unread-messages divider.
class CustomCellData : public QVCustomObject {
public:
    enum class CustomCellType { DividerCell };

    CustomCellData(std::string text, CustomCellType type) : text(std::move(text)), type(type) {}

    std::string text;
    CustomCellType type;
};

// The base of every bubble cell: the bubble and its text, the message shown, the two layers
// the outline is drawn with, and the dark overlay shown while a long-press menu is open.
class MessageTableViewCell : public platform::ui::TableViewCell {
public:
    explicit MessageTableViewCell(std::string reuseIdentifier = {});

    std::weak_ptr<MessageTableViewCellDelegate> delegate;
    std::weak_ptr<platform::ui::View> bubble;
    std::weak_ptr<platform::ui::AttributedLabel> label;
    std::shared_ptr<QVMessageEntity> message;
    std::shared_ptr<platform::ui::ShapeLayer> bubbleShape = std::make_shared<platform::ui::ShapeLayer>();
    std::shared_ptr<platform::ui::ShapeLayer> bubbleBorderShape = std::make_shared<platform::ui::ShapeLayer>();
    std::shared_ptr<platform::ui::View> bubbleOverlayView;

    // Builds the bubble outline; every displaying cell overrides it.
    virtual void initShapes();
    virtual void toggleOverlayView(bool show);

    // The outline follows the bubble's current frame, so it is rebuilt on every pass.
    void draw(const platform::ui::Rect& rect) override;

    // A row sizes itself: the bubble from what it holds, the rest from the side it is on. The
    // table measures a row with sizeThatFits and lays it out with the same arrangement.
    void layoutSubviews() override;
    platform::ui::Size sizeThatFits(const platform::ui::Size& size) const override;

protected:
    static constexpr double bubbleTop = 5.0;
    static constexpr double bubblePaddingX = 10.0;
    static constexpr double bubblePaddingY = 8.0;
    static constexpr double smallTextGap = 3.0;
    static constexpr double rowBottom = 5.0;
    static constexpr double minimumBubbleWidth = 60.0;
    // The agent's side: the avatar's column, and the room kept free on the far side.
    static constexpr double avatarLeading = 8.0;
    static constexpr double avatarSize = 32.0;
    static constexpr double agentBubbleLeading = 48.0;
    static constexpr double agentBubbleTrailing = 72.0;

    // Frames for views of a row, each in its superview's coordinates, and the size they take.
    struct Arrangement {
        platform::ui::Size size;
        std::vector<std::pair<std::shared_ptr<platform::ui::View>, platform::ui::Rect>> frames;

        void put(const std::shared_ptr<platform::ui::View>& view, const platform::ui::Rect& frame) {
            if (view) frames.emplace_back(view, frame);
        }
        void append(const Arrangement& inner) { frames.insert(frames.end(), inner.frames.begin(), inner.frames.end()); }
        void apply() const;
    };
    // The row laid out `width` wide; its size is the row's. Without an override the prototype's
    // frames stay and the row ends under its lowest view.
    virtual Arrangement arrangeRow(double width) const;
    // The bubble when it may be `maxWidth` wide: its size and what it holds (in the bubble's
    // coordinates). By default the text, wrapped inside the bubble's padding.
    virtual Arrangement arrangeBubble(double maxWidth) const;
    // What hangs under a bubble `bubbleWidth` wide, above the small texts.
    virtual double heightUnderBubble(double /*bubbleWidth*/) const { return 0; }
    // An agent's row: the bubble after the avatar's column, the avatar at the bubble's foot and
    // `under` (the time, when it is not inside the bubble) below what hangs under the bubble.
    Arrangement agentSideRow(double width, const std::shared_ptr<platform::ui::View>& avatar,
                             const std::shared_ptr<platform::ui::Label>& under) const;
    // A one-line small text's height: its line's, so no blank room hangs under it.
    static double smallTextHeight(const std::shared_ptr<platform::ui::Label>& text);
    // A one-line small text's width; nothing for a hidden or missing one.
    static double smallTextWidth(const std::shared_ptr<platform::ui::Label>& text);

    struct CornerRadii {
        float topLeft, topRight, bottomLeft, bottomRight;
    };
    // Clips the bubble to its rounded outline with `mask` and strokes the outline with `border`
    // as the bubble's bottom-most layer; the border layers of the previous build (in
    // `previousBorders`) leave first, so repeated drawing never piles layers up.
    void applyBubbleOutline(const std::shared_ptr<platform::ui::ShapeLayer>& mask,
                            const std::shared_ptr<platform::ui::ShapeLayer>& border, CornerRadii radii,
                            double borderWidth, const platform::ui::Color& borderColor,
                            std::vector<std::shared_ptr<platform::ui::ShapeLayer>>& previousBorders);
    // The agent-side prototype: a round avatar container with its picture, and the bubble with
    // the tagged message label; `bubble` and `label` are connected.
    struct AgentSideViews {
        std::shared_ptr<platform::ui::View> avatar;
        std::shared_ptr<platform::ui::ImageView> icon;
        std::shared_ptr<platform::ui::View> bubbleView;
        std::shared_ptr<platform::ui::AttributedLabel> text;
    };
    AgentSideViews buildAgentSidePrototype();
    // Agent colours on the bubble, its text and time; the avatar made round.
    void styleAgentSide(platform::ui::Label* time, platform::ui::View* avatar, platform::ui::ImageView* icon);
    // Centred text and the natural line height when the host names a feed font.
    void applyFeedFontLineLayout();
    // The shared part of filling the text bubble: line height, link look, text, link detection.
    void fillMessageText(const QVMessageEntity& shown);
    // Text-size fonts of the message text and the small texts under the bubble.
    void applyBubbleFonts(const std::vector<std::shared_ptr<platform::ui::Label>>& smallTexts);
};

}  // namespace orvanta
