/*
 * Shows each bar button item through a button of its own and lays the buttons out in a row.
 * setItems builds items_ and buttons_ together, so the same index in both belongs to one pair;
 * buttonFor and layoutSubviews rely on that. Items must not be null, since layout dereferences
 * them.
 */
#include "platform/ui/controls/Toolbar.h"

#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Button.h"

#include <algorithm>

namespace platform::ui {

namespace {

// Copies the item's present state to its button. It runs during layout, so a changed item shows
// after the next layout pass. Without a font in the item's attributes, the button keeps the one it
// has.
void follow(const BarButtonItem& item, Button& button) {
    button.setTitle(item.title, ControlStateNormal);
    button.setImage(item.image, ControlStateNormal);
    if (const auto attributes = item.titleTextAttributes(ControlStateNormal); attributes && attributes->font) {
        button.titleLabel()->setFont(*attributes->font);
    }
    button.setTintColor(item.tintColor);
    button.setEnabled(item.isEnabled);
    button.setIsAccessibilityElement(item.isAccessibilityElement);
    button.setAccessibilityLabel(item.accessibilityLabel);
    button.accessibilityIdentifier = item.accessibilityIdentifier;
}

}  // namespace

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    for (const auto& button : buttons_) button->removeFromSuperview();
    buttons_.clear();
    items_ = std::move(items);
    for (const auto& item : items_) {
        auto button = Button::make(ButtonType::system);
        button->contentEdgeInsets = {0, spacing, 0, spacing};
        // The button's action does not own the item; if the item is gone, a tap does nothing.
        std::weak_ptr<BarButtonItem> weak = item;
        button->addAction(
            [weak](Control&) {
                if (auto pressed = weak.lock()) pressed->press();
            },
            ControlEventTouchUpInside);
        addSubview(button);
        buttons_.push_back(std::move(button));
    }
    setNeedsLayout();
}

std::shared_ptr<Button> Toolbar::buttonFor(const BarButtonItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Compares addresses, so an equal but separate item is not found; an item listed twice
        // gives its first button.
        if (items_[i].get() == &item) return buttons_[i];
    }
    return nullptr;
}

void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    double x = spacing;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        auto& button = *buttons_[i];
        // Must come before measuring, as sizeThatFits depends on the title, image and font.
        follow(item, button);
        const double wanted =
            item.width > 0 ? item.width : std::max(minimumItemWidth, button.sizeThatFits(b.size).width);
        // In a bar 100 wide, a first button of 44 covers 8 to 52 and the next starts at 60, so it
        // gets at most 40. Buttons beyond the edge get width 0.
        const double width = std::clamp(wanted, 0.0, std::max(0.0, b.width() - x));
        button.setFrame({x, 0, width, b.height()});
        x += width + spacing;
    }
}

}  // namespace platform::ui
