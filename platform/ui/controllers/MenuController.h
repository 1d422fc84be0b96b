#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;

struct MenuItem {
    std::string title;
    std::string action;  // the action name sent along the responder chain ("share:")
};

// The shared edit menu (copy, paste, ...). It offers the standard commands and its extra
// items that the first responder's chain can perform. Showing and hiding post the menu
// notifications ("UIMenuControllerWillShowMenuNotification", ..."DidHideMenu...").
class MenuController {
public:
    static MenuController& shared();

    std::vector<MenuItem> menuItems;

    bool isMenuVisible() const { return visible_; }
    void showMenu(const std::shared_ptr<View>& targetView, const Rect& targetRect);
    void hideMenu();
    std::shared_ptr<View> targetView() const { return target_.lock(); }
    const Rect& targetRect() const { return rect_; }

    // The commands the menu shows now: standard actions and items the first responder's
    // chain can perform.
    std::vector<std::string> availableActions() const;
    // A tap on a command: sent along the responder chain, then the menu hides. False when
    // nothing performed it.
    bool performAction(const std::string& action);

    void reset();

    static const std::vector<std::string>& standardActions();

private:
    MenuController() = default;
    bool visible_ = false;
    std::weak_ptr<View> target_;
    Rect rect_;
};

}  // namespace platform::ui
