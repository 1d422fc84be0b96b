#include "content/cells/RemoteMessageStructuredContentContainerCell.h"

#include "content/cells/RemoteMessageStructuredContentContainerCellDelegate.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/views/StructuredContentButton.h"
#include "content/views/StructuredContentItemBuilder.h"
#include "content/views/StructuredContentPictures.h"
#include "content/views/StructuredContentSeparators.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/StackView.h"
#include "views/settings/ScreenSettings.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::View;

namespace {

// A wrapper and its stack per layout level, with room for the elements at the bottom.
constexpr int kMaxMeasuredDepth = 2 * StructuredContentSeparators::maxLayoutDepth + 4;

// The height a built view takes at a width: stacks add up (vertical) or take their tallest
// child at an equal share of the width (horizontal), pictures follow their ratio rule, texts
// and buttons their fitting size inside the 8-point inset.
double measured(const View& view, double width, int depth) {
    if (depth > kMaxMeasuredDepth) return 0;
    if (const auto* stack = dynamic_cast<const platform::ui::StackView*>(&view)) {
        const auto& children = stack->arrangedSubviews();
        if (children.empty()) return 0;
        double height = 0;
        const bool vertical = stack->axis() == platform::ui::StackAxis::vertical;
        const double share = vertical ? width : width / static_cast<double>(children.size());
        for (const auto& child : children) {
            const double childHeight = measured(*child, share, depth + 1);
            height = vertical ? height + childHeight : std::max(height, childHeight);
        }
        return height;
    }
    if (const auto* imageView = dynamic_cast<const platform::ui::ImageView*>(&view)) {
        for (const auto& rule : imageView->constraints())
            if (rule->identifier == StructuredContentPictures::ratioConstraintIdentifier && rule->isActive())
                return width * rule->multiplier();
        return imageView->image() ? imageView->image()->size().height : 0;
    }
    if (dynamic_cast<const platform::ui::Label*>(&view) != nullptr ||
        dynamic_cast<const platform::ui::Button*>(&view) != nullptr) {
        return view.sizeThatFits({std::max(0.0, width), 0}).height;
    }
    if (view.subviews().empty()) return 0;
    // A wrapper: its content is its first subview; lines come after it.
    const auto& content = *view.subviews().front();
    const bool inset = dynamic_cast<const platform::ui::Label*>(&content) != nullptr ||
                       dynamic_cast<const platform::ui::Button*>(&content) != nullptr;
    return inset ? measured(content, width - 16, depth + 1) + 16 : measured(content, width, depth + 1);
}

// Gives the built views the frames measured() counts on, so that the card is drawn as tall as
// its row: the builder's constraints leave every element without a size here.
void place(View& view, const Rect& frame, int depth) {
    if (depth > kMaxMeasuredDepth) return;
    view.setFrame(frame);
    const double width = frame.width();
    if (auto* stack = dynamic_cast<platform::ui::StackView*>(&view)) {
        const auto& children = stack->arrangedSubviews();
        if (children.empty()) return;
        const bool vertical = stack->axis() == platform::ui::StackAxis::vertical;
        const double share = vertical ? width : width / static_cast<double>(children.size());
        double offset = 0;
        for (const auto& child : children) {
            if (vertical) {
                const double height = measured(*child, share, depth + 1);
                place(*child, Rect{0, offset, share, height}, depth + 1);
                offset += height;
            } else {
                place(*child, Rect{offset, 0, share, frame.height()}, depth + 1);
                offset += share;
            }
        }
        return;
    }
    if (dynamic_cast<platform::ui::ImageView*>(&view) != nullptr || dynamic_cast<platform::ui::Label*>(&view) != nullptr ||
        dynamic_cast<platform::ui::Button*>(&view) != nullptr || view.subviews().empty()) {
        return;
    }
    auto& content = *view.subviews().front();
    const bool inset = dynamic_cast<const platform::ui::Label*>(&content) != nullptr ||
                       dynamic_cast<const platform::ui::Button*>(&content) != nullptr;
    if (inset) {
        place(content, Rect{8, 8, std::max(0.0, width - 16), std::max(0.0, frame.height() - 16)}, depth + 1);
    } else {
        place(content, Rect{0, 0, width, frame.height()}, depth + 1);
    }
}

}  // namespace

void RemoteMessageStructuredContentContainerCell::buildPrototype() {
    RemoteMessageTableViewCell::buildPrototype();
    auto bubbleView = bubble.lock();
    auto container = View::make(Rect{{0, 0}, bubbleView->frame().size});
    bubbleView->addSubview(container);
    // The card takes the bubble's content area; the plain text label has nothing to show.
    if (auto text = label.lock()) text->setHidden(true);
    stackViewContainer = container;
    prototypeViews_.push_back(container);
}

void RemoteMessageStructuredContentContainerCell::awakeFromNib() {
    RemoteMessageTableViewCell::awakeFromNib();
    const auto& settings = ScreenSettings::shared();
    if (auto container = stackViewContainer.lock()) {
        container->translatesAutoresizingMaskIntoConstraints = false;
        container->layer()->setBorderWidth(settings.structuredContentBubbleBorderWidth);
        container->layer()->setBorderColor(settings.structuredContentBubbleBorderColor);
    }
    if (auto bubbleView = bubble.lock()) bubbleView->setBackgroundColor(platform::ui::Color::clear());
}

void RemoteMessageStructuredContentContainerCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown,
                                                                     bool showReceipt) {
    // A reused cell must not offer the views of its previous card while this one is set up.
    accessiblityStructuredContentElements.clear();
    RemoteMessageTableViewCell::setCellWithMessage(shown, showReceipt);
    auto container = stackViewContainer.lock();
    if (container) {
        const auto built = container->subviews();
        for (const auto& view : built) view->removeFromSuperview();
    }
    const auto card = shown ? shown->structuredContentItemContainerAs<StructuredContentItemContainer>() : nullptr;
    const auto root = card ? card->item : nullptr;
    if (!root || !container) {
        QVLOG_ERROR("Structure content cell has no strcture content item");
        return;
    }
    accessiblityStructuredContentElements.clear();
    StructuredContentItemBuilder::Buttons buttons;
    StructuredContentItemBuilder::insertSeparators(root);
    StructuredContentItemBuilder::buildAndAdd(root, container, buttons, accessiblityStructuredContentElements);
    wireButtons(buttons);
    setPictureCallbacks(shown);
    if (auto time = timeStampLabel.lock()) accessiblityStructuredContentElements.push_back(time);
    accessibilityElements = accessiblityStructuredContentElements;
    setNeedsLayout();
}

void RemoteMessageStructuredContentContainerCell::configureCellAccessibility() {
    if (auto time = timeStampLabel.lock()) accessiblityStructuredContentElements.push_back(time);
    accessibilityElements = accessiblityStructuredContentElements;
}

void RemoteMessageStructuredContentContainerCell::wireButtons(
    const std::vector<std::shared_ptr<StructuredContentButton>>& buttons) {
    std::weak_ptr<RemoteMessageStructuredContentContainerCell> weakSelf =
        std::static_pointer_cast<RemoteMessageStructuredContentContainerCell>(shared_from_this());
    for (const auto& button : buttons) {
        const auto& actions = button->click()->actions;
        if (!actions || actions->empty()) continue;
        button->addAction(
            [weakSelf](platform::ui::Control& sender) {
                auto self = weakSelf.lock();
                if (!self) return;
                if (const auto* pressed = dynamic_cast<const StructuredContentButton*>(&sender))
                    self->actionButtonClicked(*pressed);
            },
            platform::ui::ControlEventTouchUpInside);
    }
}

void RemoteMessageStructuredContentContainerCell::setPictureCallbacks(const std::shared_ptr<QVMessageEntity>& shown) {
    std::weak_ptr<RemoteMessageStructuredContentContainerCell> weakSelf =
        std::static_pointer_cast<RemoteMessageStructuredContentContainerCell>(shared_from_this());
    // The callbacks name the message, not the cell's current content: a picture that arrives
    // after the cell was reused still reloads the row that asked for it. They are stored on the
    // message's own card, so they hold the message weakly.
    std::weak_ptr<QVMessageEntity> weakShown = shown;
    auto reload = [weakSelf, weakShown] {
        auto self = weakSelf.lock();
        auto message = weakShown.lock();
        if (!self || !message) return;
        if (auto target = self->structuredContentCellDelegate.lock()) target->structuredContentContainerNeedsReload(message);
    };
    const auto card = shown->structuredContentItemContainerAs<StructuredContentItemContainer>();
    card->item->iterateThrough([&reload](const std::shared_ptr<StructuredContentItem>& element) {
        if (element->type != rawValue(StructuredContentItemType::image)) return;
        auto image = std::dynamic_pointer_cast<StructuredContentImageItem>(element);
        if (!image) return;
        image->imageDownloadCompleted = [reload](const std::optional<platform::ui::Image>&) { reload(); };
        image->imageDownloadFailed = [reload](const platform::foundation::Error&) { reload(); };
    });
}

void RemoteMessageStructuredContentContainerCell::actionButtonClicked(const StructuredContentButton& button) {
    const auto& actions = button.click()->actions;
    if (!actions || !message) return;
    if (auto target = structuredContentCellDelegate.lock())
        target->structuredContentContainerCellDidPress(*actions, button.click()->metadata, message);
}

MessageTableViewCell::Arrangement RemoteMessageStructuredContentContainerCell::arrangeBubble(double maxWidth) const {
    Arrangement inside;
    const auto container = stackViewContainer.lock();
    const double width = std::min(cardWidth, maxWidth);
    const double height =
        container && !container->subviews().empty() ? measured(*container->subviews().front(), width, 0) : 0;
    inside.put(container, Rect{0, 0, width, height});
    inside.size = {width, height};
    return inside;
}

platform::ui::Size RemoteMessageStructuredContentContainerCell::sizeThatFits(const platform::ui::Size& size) const {
    auto fits = RemoteMessageTableViewCell::sizeThatFits(size);
    // A card's elements are no lines of text: its row, rounded to the nearest line, may end on the
    // line of its time, where a text's row keeps a line under it. It takes the line that holds the
    // middle of its time, then one more, as a text's row does.
    const auto text = label.lock();
    const double line = text ? text->font().lineHeight() : 0;
    if (line <= 0) return fits;
    const double shown = arrangeRow(fits.width).size.height - rowBottom;
    fits.height = std::max(fits.height, (std::floor((shown - line / 2) / line + 1e-9) + 2) * line);
    return fits;
}

void RemoteMessageStructuredContentContainerCell::layoutSubviews() {
    RemoteMessageTableViewCell::layoutSubviews();
    auto container = stackViewContainer.lock();
    if (!container || container->subviews().empty()) return;
    place(*container->subviews().front(), container->bounds(), 0);
}

}  // namespace orvanta
