#pragma once

#include "platform/ui/controls/Control.h"
#include "platform/ui/text/AttributedString.h"

#include <optional>

namespace platform::ui {

// The pull-to-refresh control of a scroll view. Pulling (simulatePull) starts refreshing
// and sends value-changed; beginRefreshing from code sends nothing, as on the platform.
class RefreshControl : public Control {
public:
    RefreshControl() = default;

    static std::shared_ptr<RefreshControl> make() { return std::make_shared<RefreshControl>(); }

    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    std::optional<AttributedString> attributedTitle;

    // The user pulled the content down far enough.
    bool simulatePull();

private:
    bool refreshing_ = false;
};

}  // namespace platform::ui
