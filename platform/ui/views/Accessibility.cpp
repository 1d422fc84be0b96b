/*
 * Keeps a record of what the application tells the screen reader and passes it on through the
 * default notification center. The static methods share one State, made on first use. Both post()
 * and setVoiceOverRunning() update it before they notify, so an observer that asks this class for
 * the current value already gets the new one.
 */
#include "platform/ui/views/Accessibility.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/views/View.h"

namespace platform::ui {

namespace {

struct State {
    std::vector<Accessibility::Posted> posted;
    bool voiceOver = false;
    // Weak, so being focused does not keep a view alive.
    std::weak_ptr<View> focused;
    std::optional<std::string> announcement;
};

State& state() {
    static State& s = *new State();  // Never destroyed: objects that go at exit may still use it.
    return s;
}

}  // namespace

std::string rawValue(AccessibilityNotification notification) {
    switch (notification) {
    case AccessibilityNotification::screenChanged: return "UIAccessibilityScreenChangedNotification";
    case AccessibilityNotification::layoutChanged: return "UIAccessibilityLayoutChangedNotification";
    case AccessibilityNotification::announcement: return "UIAccessibilityAnnouncementNotification";
    case AccessibilityNotification::pageScrolled: return "UIAccessibilityPageScrolledNotification";
    }
    return {};
}

void Accessibility::post(AccessibilityNotification notification, std::any argument) {
    auto& s = state();
    s.posted.push_back({notification, argument, dispatch::Clock::current().now()});
    if (notification == AccessibilityNotification::screenChanged ||
        notification == AccessibilityNotification::layoutChanged) {
        // any_cast matches the exact type: a pointer to a View subclass must be converted to
        // shared_ptr<View> before it is posted, or the focus stays as it was. A null
        // shared_ptr<View> clears it.
        if (const auto* view = std::any_cast<std::shared_ptr<View>>(&argument)) {
            s.focused = *view;
        }
    } else if (notification == AccessibilityNotification::announcement) {
        if (const auto* text = std::any_cast<std::string>(&argument)) s.announcement = *text;
    }
    foundation::NotificationCenter::defaultCenter().post(rawValue(notification), argument);
}

// This is the live list, not a copy: a later post() adds to it and may move its entries.
const std::vector<Accessibility::Posted>& Accessibility::posted() { return state().posted; }

void Accessibility::clearPosted() { state().posted.clear(); }

bool Accessibility::isVoiceOverRunning() { return state().voiceOver; }

void Accessibility::setVoiceOverRunning(bool running) {
    // Setting the value it already has posts nothing.
    if (state().voiceOver == running) return;
    state().voiceOver = running;
    foundation::NotificationCenter::defaultCenter().post(notifications::VoiceOverStatusDidChange);
}

std::shared_ptr<View> Accessibility::focusedElement() { return state().focused.lock(); }

std::optional<std::string> Accessibility::lastAnnouncement() { return state().announcement; }

// The VoiceOver flag goes back to false here without a notification.
void Accessibility::reset() { state() = State{}; }

}  // namespace platform::ui
