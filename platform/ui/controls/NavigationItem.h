#pragma once

#include "platform/ui/controls/BarButtonItem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class View;

enum class LargeTitleDisplayMode { automatic, always, never };

// What a controller shows in the navigation bar while it is on top: a title (or a title
// view) and bar button items.
class NavigationItem {
public:
    std::optional<std::string> title;
    std::shared_ptr<View> titleView;
    std::optional<std::string> prompt;
    std::shared_ptr<BarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;
    LargeTitleDisplayMode largeTitleDisplayMode = LargeTitleDisplayMode::automatic;

    std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;

    // The first item of each side (setting one replaces the side's list).
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
};

}  // namespace platform::ui
