#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <functional>

namespace orvanta {

// Runs a handler at every change of the system's text size, until it is destroyed: the views
// that follow the user's text size hold one.
class ContentSizeObserver {
public:
    ContentSizeObserver() = default;
    ~ContentSizeObserver();
    ContentSizeObserver(const ContentSizeObserver&) = delete;
    ContentSizeObserver& operator=(const ContentSizeObserver&) = delete;

    // Replaces an earlier handler.
    void observe(std::function<void()> handler);

private:
    void stop();
    platform::foundation::ObserverToken token_;
};

}  // namespace orvanta
