#pragma once

#include <memory>

namespace platform::ui {
class ViewController;
class Window;
}  // namespace platform::ui

namespace orvanta {

// What the library adds to windows.
class WindowAdditions {
public:
    WindowAdditions() = delete;

    // The root view controller, followed through what each presents to the last one; none
    // without a root. Navigation, tab and child controllers are not descended into.
    static std::shared_ptr<platform::ui::ViewController> topViewController(const platform::ui::Window& window);
};

}  // namespace orvanta
