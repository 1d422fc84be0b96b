#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}

namespace orvanta {

// The confirmation alert that every screen-side adapter (UIAdapterDelegate) gets without
// implementing it, and that a host's adapter may use as well.
class UIAdapterDelegateAlert {
public:
    UIAdapterDelegateAlert() = delete;

    // Returns at once. Later, on the main queue (also when called there), presents from the
    // controller an alert with the title and message and two buttons in the default style:
    // the first, positiveButtonText, runs actionPerform once; the second only closes it.
    static void buttonTappedDisplayAlert(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                         const std::string& title, const std::string& message,
                                         const std::string& positiveButtonText,
                                         const std::string& negativeButtonText, std::function<void()> actionPerform);
};

}  // namespace orvanta
