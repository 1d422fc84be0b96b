#pragma once

#include "platform/ui/views/View.h"

#include <memory>
#include <vector>

namespace platform::ui {

class BarButtonItem;
class Button;

// A bar of bar button items, each shown as a button of its own from the leading edge on: a tap
// on the button presses its item. The buttons follow their items (title, image, title font,
// spoken label, enabled) at each layout, so that whatever draws or reads the view tree finds them.
class Toolbar : public View {
public:
    Toolbar() = default;
    explicit Toolbar(const Rect& frame) : View(frame) {}

    static constexpr double height = 44.0;
    // Between the bar's edge and its first item, and between two items; also inside a button,
    // on each side of what it shows.
    static constexpr double spacing = 8.0;
    // The least width of a button, so that a finger finds a short one.
    static constexpr double minimumItemWidth = 44.0;

    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // The button that shows the item; null when the item is not on the bar.
    std::shared_ptr<Button> buttonFor(const BarButtonItem& item) const;

    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace platform::ui
