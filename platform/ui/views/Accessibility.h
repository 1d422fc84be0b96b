#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class View;

enum class AccessibilityNotification { screenChanged, layoutChanged, announcement, pageScrolled };

// The platform's names of the notifications ("UIAccessibilityLayoutChangedNotification").
std::string rawValue(AccessibilityNotification notification);

// The screen reader as seen by the application: whether VoiceOver runs, the
// notifications the application posted to it (kept for tests, and posted on the default
// notification centre under their names with the argument as object), and the element
// it was last asked to focus.
class Accessibility {
public:
    struct Posted {
        AccessibilityNotification notification;
        std::any argument;  // a View for focus moves, a std::string for announcements
        double time = 0.0;
    };

    static void post(AccessibilityNotification notification, std::any argument = {});
    static const std::vector<Posted>& posted();
    static void clearPosted();

    static bool isVoiceOverRunning();
    // Changing it posts "UIAccessibilityVoiceOverStatusDidChangeNotification".
    static void setVoiceOverRunning(bool running);

    // The view named by the last screen- or layout-changed notification (none after an
    // announcement-only history or when it is gone).
    static std::shared_ptr<View> focusedElement();
    // The text of the last announcement.
    static std::optional<std::string> lastAnnouncement();

    static void reset();
};

}  // namespace platform::ui
