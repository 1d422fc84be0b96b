/*
 * Tracks whether the one shared edit menu is showing and where it points, and works out its
 * commands from the first responder. Showing and hiding post a notification before and after the
 * visible flag changes.
 */
#include "platform/ui/controllers/MenuController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/views/View.h"

namespace platform::ui {

MenuController& MenuController::shared() {
    static MenuController& menu = *new MenuController();  // Never destroyed: objects that go at exit may still use it.
    return menu;
}

const std::vector<std::string>& MenuController::standardActions() {
    static const std::vector<std::string> actions = {"cut:", "copy:", "paste:", "select:", "selectAll:", "delete:"};
    return actions;
}

void MenuController::showMenu(const std::shared_ptr<View>& targetView, const Rect& targetRect) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    target_ = targetView;
    rect_ = targetRect;
    // A menu already showing just takes the new target and rectangle, without a second pair of
    // notifications. Otherwise observers of the first one see the new target while isMenuVisible()
    // is still false.
    if (visible_) return;
    center.post(notifications::MenuControllerWillShowMenu);
    visible_ = true;
    center.post(notifications::MenuControllerDidShowMenu);
}

void MenuController::hideMenu() {
    if (!visible_) return;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.post(notifications::MenuControllerWillHideMenu);
    visible_ = false;
    center.post(notifications::MenuControllerDidHideMenu);
}

std::vector<std::string> MenuController::availableActions() const {
    std::vector<std::string> out;
    auto first = Responder::currentFirstResponder();
    if (!first) return out;
    auto offer = [&](const std::string& action) {
        // Standard commands come first, then the extra items in their own order.
        if (first->targetForAction(action, {})) out.push_back(action);
    };
    for (const auto& action : standardActions()) offer(action);
    for (const auto& item : menuItems) offer(item.action);
    return out;
}

bool MenuController::performAction(const std::string& action) {
    const bool done = Application::shared().sendAction(action);
    // The menu hides even when nothing performed the command.
    hideMenu();
    return done;
}

void MenuController::reset() {
    // Clears the flag directly, so unlike hideMenu it posts no notifications.
    visible_ = false;
    target_.reset();
    rect_ = {};
    menuItems.clear();
}

}  // namespace platform::ui
