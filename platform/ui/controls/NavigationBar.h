#pragma once

#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/text/TextAttributes.h"
#include "platform/ui/views/View.h"

#include <functional>
#include <optional>

namespace platform::ui {

class ViewController;

enum class BarStyle { defaultStyle, black };

// The bar at the top of a navigation controller. It shows the top controller's
// navigation item; its back button pops.
class NavigationBar : public View {
public:
    NavigationBar() = default;
    explicit NavigationBar(const Rect& frame) : View(frame) {}

    static constexpr double height = 44.0;

    std::optional<Color> barTintColor;
    bool isTranslucent = true;
    BarStyle barStyle = BarStyle::defaultStyle;
    std::optional<TextAttributes> titleTextAttributes;
    std::optional<TextAttributes> largeTitleTextAttributes;
    bool prefersLargeTitles = false;

    // The item of the controller on top, and of the one below (for the back button).
    const NavigationItem* topItem() const;
    const NavigationItem* backItem() const;
    void setControllers(std::weak_ptr<ViewController> top, std::weak_ptr<ViewController> back);

    // What the back button does (the navigation controller pops).
    std::function<void()> backAction;
    bool pressBackButton();

    std::string dumpText() const override;

private:
    std::weak_ptr<ViewController> top_;
    std::weak_ptr<ViewController> back_;
};

}  // namespace platform::ui
