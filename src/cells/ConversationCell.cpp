/*
 * Builds, styles, lays out and fills one list row. make() creates the views and then styles the
 * badge; after that setLabels() writes the texts from `conversation`, and layoutSubviews() moves
 * the same views to fit the row's width. The view members are weak references, so code that uses
 * them depends on buildPrototype() having run first.
 */
#include "cells/ConversationCell.h"

#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "views/settings/ScreenSettings.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Label;
using platform::ui::Rect;

ConversationCell::ConversationCell(std::string reuseIdentifier)
    : TableViewCell(platform::ui::TableViewCellStyle::standard, std::move(reuseIdentifier)) {}

// The order matters: awakeFromNib() locks the badge and its count without a null check, so
// buildPrototype() must have assigned both. A cell made through the constructor alone has neither.
std::shared_ptr<ConversationCell> ConversationCell::make(const std::string& reuseIdentifier) {
    auto row = std::make_shared<ConversationCell>(reuseIdentifier);
    row->buildPrototype();
    row->awakeFromNib();
    return row;
}

void ConversationCell::buildPrototype() {
    setFrame(Rect{0, 0, 320, 64});
    auto name = Label::make({}, Rect{16, 8, 240, 22});
    auto text = Label::make({}, Rect{16, 34, 240, 20});
    auto badge = platform::ui::View::make(Rect{276, 20, 24, 24});
    auto count = Label::make({}, Rect{0, 0, 24, 24});
    count->setTextAlignment(platform::ui::TextAlignment::center);
    badge->addSubview(count);
    for (const auto& view : std::vector<std::shared_ptr<platform::ui::View>>{name, text, badge})
        contentView()->addSubview(view);
    remoteName = name;
    lastMessage = text;
    unreadContainer = badge;
    unreadCount = count;
    // The named members don't own their views; these strong references keep all four alive for as
    // long as the cell exists.
    prototypeViews_ = {name, text, badge, count};
}

void ConversationCell::awakeFromNib() {
    const auto& config = ScreenSettings::shared();
    auto badge = unreadContainer.lock();
    badge->setBackgroundColor(config.unreadCountBadgeBackgroundColor);
    unreadCount.lock()->setTextColor(config.unreadCountBadgeTextColor);
    auto* layer = badge->layer().get();
    layer->setBorderWidth(0);
    // At most a pill or a circle, whatever the setting asks.
    const double radius =
        std::min(static_cast<double>(config.unreadCountBadgeCornerRadius), badge->frame().size.height / 2);
    // The badge is 24 high, so the cap is 12: a setting of 40 gives 12, a setting of 8 stays 8.
    layer->setCornerRadius(radius);
    layer->setMasksToBounds(true);
}

void ConversationCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // The prototype's margins, kept whatever the width the list gives the row.
    constexpr double leading = 16;
    constexpr double trailing = 20;
    constexpr double gap = 20;
    const double width = contentView()->bounds().width();
    auto badge = unreadContainer.lock();
    if (!badge) return;
    const auto badgeFrame = badge->frame();
    // At the prototype's width this gives back its frames: 320 - 20 - 24 = 276 for the badge, 276
    // - 20 - 16 = 240 for the texts. At width 50 the badge stops at 16 and the text width at 0
    // instead of going negative.
    badge->setFrame(Rect{std::max(leading, width - trailing - badgeFrame.width()), badgeFrame.minY(), badgeFrame.width(),
                         badgeFrame.height()});
    const double textWidth = std::max(0.0, badge->frame().minX() - gap - leading);
    for (const auto& label : {remoteName.lock(), lastMessage.lock()}) {
        if (!label) continue;
        const auto frame = label->frame();
        label->setFrame(Rect{leading, frame.minY(), textWidth, frame.height()});
    }
}

void ConversationCell::setLabels() {
    // Without a conversation the row keeps whatever it showed before.
    if (!conversation) return;
    const auto newest = conversation->lastMessageObj();
    std::string brandName;
    if (const auto brand = conversation->ownerBrand()) brandName = brand->name().value_or("");
    if (auto name = remoteName.lock()) name->setText(brandName);
    // A row reused for a conversation without messages must not keep the previous
    // conversation's text and badge.
    if (auto text = lastMessage.lock()) text->setText(newest ? newest->content() : std::string());
    const auto unread = newest ? conversation->unreadMessagesCount() : 0;
    unreadContainer.lock()->setHidden(unread == 0);
    unreadCount.lock()->setText(std::to_string(unread));
}

}  // namespace orvanta
