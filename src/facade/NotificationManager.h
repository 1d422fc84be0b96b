#pragma once

#include "facade/MessagingNotification.h"
#include "session/network/MessagingConsumerProperties.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {
class View;
}

namespace orvanta {

class MessagingNotificationDelegate;
class NetworkConnectionProtocol;
class QVModelProtocol;
class Toaster;

// The push side of one Messaging object: registers and unregisters the device's token with the
// back end over a connection of its own, turns a push payload into a MessagingNotification, asks
// the host whether it may show, and shows it as an in-app banner while the application is
// active. Main queue.
class NotificationManager : public std::enable_shared_from_this<NotificationManager> {
public:
    // Makes the push connection for the consumer (properties and user id); tests swap it.
    using ConnectionMaker = std::function<std::shared_ptr<NetworkConnectionProtocol>(
        const MessagingConsumerProperties&, const std::string& userID)>;

    static constexpr double bannerMinimumHeight = 75;

    NotificationManager(MessagingConsumerProperties consumerProperties, std::shared_ptr<QVModelProtocol> model,
                        ConnectionMaker makeConnection = {});
    virtual ~NotificationManager() = default;
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    // Neither outcome is reported.
    void registerWithServer(const std::vector<std::uint8_t>& deviceToken);
    virtual void unregisterWithServer();

    // The library's notification in the payload, or none. With a delegate, it is asked whether
    // the banner may show, and the banner shows when it answers yes.
    std::optional<MessagingNotification> parseNotification(const nlohmann::json& payload,
                                                           const std::shared_ptr<MessagingNotificationDelegate>& delegate);

    // The connection, made on first use with the consumer's id of that moment.
    std::shared_ptr<NetworkConnectionProtocol> networkConnection();

private:
    void showInAppNotificationBanner(const MessagingNotification& notification,
                                     const std::shared_ptr<MessagingNotificationDelegate>& delegate,
                                     const std::shared_ptr<platform::ui::View>& notificationView);
    void presentBanner(const MessagingNotification& notification,
                       const std::shared_ptr<MessagingNotificationDelegate>& delegate,
                       const std::shared_ptr<platform::ui::View>& notificationView);
    std::shared_ptr<Toaster> toaster();

    const MessagingConsumerProperties consumerProperties_;
    const std::shared_ptr<QVModelProtocol> qvModel_;
    ConnectionMaker makeConnection_;
    std::shared_ptr<NetworkConnectionProtocol> networkConnection_;
    std::shared_ptr<Toaster> toaster_;
};

}  // namespace orvanta
