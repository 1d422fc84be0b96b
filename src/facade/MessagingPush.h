#pragma once

#include "facade/MessagingNotification.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::foundation {
struct UserNotification;
}

namespace orvanta {

class MessagingNotificationDelegate;
class NotificationManager;

// The host's push entry points of a Messaging object, over its notification manager: the
// payload handed on is the notification's own, with "aps" holding only the text the system
// showed (whatever the sender put there, an alert dictionary included). Main queue.
class MessagingPush {
public:
    explicit MessagingPush(std::shared_ptr<NotificationManager> notificationManager);

    static nlohmann::json normalisedPayload(const platform::foundation::UserNotification& notification);

    void registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken);
    // Parses without asking anybody: no banner, no delegate call.
    std::optional<MessagingNotification> messagingNotification(const platform::foundation::UserNotification& notification);
    // Asks the delegate about the banner, then hands it the notification; nothing without one.
    void handleNotification(const platform::foundation::UserNotification& notification,
                            const std::shared_ptr<MessagingNotificationDelegate>& delegate);
    // The unread messages of the stored conversations, later on the main queue.
    static void unreadMessageCount(std::function<void(int)> completion);

    const std::shared_ptr<NotificationManager>& notificationManager() const { return notificationManager_; }

private:
    std::shared_ptr<NotificationManager> notificationManager_;
};

}  // namespace orvanta
