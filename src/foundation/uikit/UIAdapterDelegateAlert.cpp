/*
 * Builds and presents a two-button alert in a block on the main queue, so the caller may be on
 * another thread. The block holds its own copies of the strings and shares ownership of the
 * controller, so all of them last until it runs.
 */
#include "foundation/uikit/UIAdapterDelegateAlert.h"

#include "platform/operation/OperationQueue.h"
#include "platform/ui/controllers/AlertAction.h"
#include "platform/ui/controllers/AlertController.h"

namespace orvanta {

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;

void UIAdapterDelegateAlert::buttonTappedDisplayAlert(
    const std::shared_ptr<platform::ui::ViewController>& viewController, const std::string& title,
    const std::string& message, const std::string& positiveButtonText, const std::string& negativeButtonText,
    std::function<void()> actionPerform) {
    platform::operation::OperationQueue::main()->addOperation(
        [viewController, title, message, positiveButtonText, negativeButtonText,
         actionPerform = std::move(actionPerform)] {
            // Without a controller no alert is built and actionPerform is not called.
            if (!viewController) return;
            auto alert = AlertController::make(title, message, platform::ui::AlertControllerStyle::alert);
            // The enclosing lambda is not mutable, so the button's handler gets a copy of the
            // action.
            alert->addAction(AlertAction::make(positiveButtonText, AlertActionStyle::defaultStyle,
                                               [actionPerform](AlertAction&) {
                                                   if (actionPerform) actionPerform();
                                               }));
            // No handler is given, so the caller is not told of this choice.
            alert->addAction(AlertAction::make(negativeButtonText, AlertActionStyle::defaultStyle));
            viewController->present(alert, true);
        });
}

}  // namespace orvanta
