/*
 * Keeps the refreshing flag and refuses a pull while it is set.
 */
#include "platform/ui/controls/RefreshControl.h"

namespace platform::ui {

void RefreshControl::beginRefreshing() { refreshing_ = true; }

void RefreshControl::endRefreshing() { refreshing_ = false; }

bool RefreshControl::simulatePull() {
    if (refreshing_ || !isEnabled() || isHidden()) return false;
    // Set before sending, so a handler can already call endRefreshing.
    refreshing_ = true;
    sendActions(ControlEventValueChanged);
    return true;
}

}  // namespace platform::ui
