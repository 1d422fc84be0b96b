#include "facade/MessagingPush.h"

#include "facade/MessagingNotificationDelegate.h"
#include "facade/NotificationManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserNotification.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace orvanta {

MessagingPush::MessagingPush(std::shared_ptr<NotificationManager> notificationManager)
    : notificationManager_(std::move(notificationManager)) {}

nlohmann::json MessagingPush::normalisedPayload(const platform::foundation::UserNotification& notification) {
    const auto& content = notification.request.content;
    // A payload that is not a dictionary stays as it is, and is not the library's.
    nlohmann::json payload = content.userInfo;
    if (payload.is_object()) payload["aps"] = nlohmann::json{{"alert", content.body}};
    return payload;
}

void MessagingPush::registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken) {
    platform::dispatch::assertMain("MessagingPush::registerForPushNotifications");
    notificationManager_->registerWithServer(deviceToken);
}

std::optional<MessagingNotification> MessagingPush::messagingNotification(
    const platform::foundation::UserNotification& notification) {
    platform::dispatch::assertMain("MessagingPush::messagingNotification");
    return notificationManager_->parseNotification(normalisedPayload(notification), nullptr);
}

void MessagingPush::handleNotification(const platform::foundation::UserNotification& notification,
                                       const std::shared_ptr<MessagingNotificationDelegate>& delegate) {
    platform::dispatch::assertMain("MessagingPush::handleNotification");
    if (!delegate) return;
    const auto parsed = notificationManager_->parseNotification(normalisedPayload(notification), delegate);
    if (parsed) delegate->didReceiveMessagingNotification(*parsed);
}

void MessagingPush::unreadMessageCount(std::function<void(int)> completion) {
    platform::dispatch::assertMain("MessagingPush::unreadMessageCount");
    std::size_t count = 0;
    for (const auto& conversation :
         DataManager::instance().queryEntities<QVConversationEntity>(QVConversationEntity::ENTITY_NAME)) {
        count += conversation->unreadMessagesCount();
    }
    const int total = static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
    platform::dispatch::Queue::main().async([completion = std::move(completion), total] {
        if (completion) completion(total);
    });
}

}  // namespace orvanta
