/*
 * Builds bar items and runs their action. Each factory fills in one kind of content and leaves the
 * other fields at their defaults, so a caller can go on to change the public fields of the item it
 * gets back. Title attributes are kept apart from those fields, in a map keyed by the exact state
 * bits.
 */
#include "platform/ui/controls/BarButtonItem.h"

namespace platform::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title = std::move(title);
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(Image image, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image = std::move(image);
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem systemItem, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem = systemItem;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

void BarButtonItem::setTitleTextAttributes(std::optional<TextAttributes> attributes, unsigned state) {
    if (attributes) {
        titleAttributes_[state] = *attributes;
    } else {
        titleAttributes_.erase(state);
    }
}

std::optional<TextAttributes> BarButtonItem::titleTextAttributes(unsigned state) const {
    // The lookup is exact: with attributes set just for state 0, asking for state 2 gives nullopt,
    // without Button's fallback to the normal state.
    auto it = titleAttributes_.find(state);
    if (it == titleAttributes_.end()) return std::nullopt;
    return it->second;
}

bool BarButtonItem::press() {
    if (!isEnabled || !action) return false;
    // Keeps the item alive if the action drops its last owner. The item must be held by a
    // shared_ptr, or shared_from_this throws.
    auto keep = shared_from_this();
    action(*this);
    return true;
}

}  // namespace platform::ui
