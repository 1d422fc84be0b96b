/*
 * Finds a visible view by its accessibility identifier, searching the application's windows from
 * front to back.
 */
#include "views/MessagingViewIdentifiers.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/views/View.h"

namespace orvanta {

std::shared_ptr<platform::ui::View> MessagingViewIdentifiers::find(std::string_view identifier) {
    platform::dispatch::assertMain("MessagingViewIdentifiers::find");
    auto windows = platform::ui::Application::shared().windows();
    // windows() runs back to front.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto& window = *it;
        // A hidden window is skipped with everything in it.
        if (window->isHidden()) continue;
        // The window is tested before its descendants, so it can be the answer itself.
        if (window->accessibilityIdentifier == identifier) return window;
        const auto found = window->descendants([identifier](const platform::ui::View& view) {
            return view.accessibilityIdentifier == identifier && !view.isHidden();
        });
        // The frontmost window with a match wins, even if windows behind it have the identifier
        // too.
        if (!found.empty()) return found.front();
    }
    return nullptr;
}

}  // namespace orvanta
