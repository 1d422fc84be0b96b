/*
 * Gives adapters a shared way to show a confirmation alert, by forwarding to
 * UIAdapterDelegateAlert.
 */
#include "screens/adapter/UIAdapterDelegate.h"

#include "foundation/uikit/UIAdapterDelegateAlert.h"

namespace orvanta {

void UIAdapterDelegate::buttonTappedDisplayAlert(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                                 const std::string& title, const std::string& message,
                                                 const std::string& positiveButtonText,
                                                 const std::string& negativeButtonText,
                                                 std::function<void()> actionPerform) {
    // The texts go through as given, so the caller localizes them first; the action is moved,
    // leaving this method no copy to run itself.
    UIAdapterDelegateAlert::buttonTappedDisplayAlert(viewController, title, message, positiveButtonText,
                                                     negativeButtonText, std::move(actionPerform));
}

}  // namespace orvanta
