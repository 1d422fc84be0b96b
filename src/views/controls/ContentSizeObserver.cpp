/*
 * Holds at most one registration with the notification centre, kept in token_; observing again or
 * destroying the object ends it.
 */
#include "views/controls/ContentSizeObserver.h"

#include "platform/ui/app/UiNotifications.h"

namespace orvanta {

using platform::foundation::NotificationCenter;

ContentSizeObserver::~ContentSizeObserver() { stop(); }

void ContentSizeObserver::stop() {
    if (token_) NotificationCenter::defaultCenter().removeObserver(token_);
    token_ = {};
}

void ContentSizeObserver::observe(std::function<void()> handler) {
    // Without this the old registration would stay active after its token is overwritten.
    stop();
    token_ = NotificationCenter::defaultCenter().addObserver(
        platform::ui::notifications::ContentSizeCategoryDidChange,
        [handler = std::move(handler)](const platform::foundation::Notification&) { handler(); });
}

}  // namespace orvanta
