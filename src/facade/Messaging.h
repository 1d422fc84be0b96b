#pragma once

#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingDelegate.h"
#include "facade/MessagingNotificationDelegate.h"
#include "foundation/logging/LogLevel.h"
#include "foundation/logging/QVLog.h"
#include "session/network/MessagingConsumerProperties.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

// The one object through which a host application enters the library. Creating it opens the
// store, makes the session model that owns the connection to the back end, points the
// conversation engine at it, installs what the lower layers wait for (log outlet, screen
// resources, settings readers, crash logging) and starts forwarding the library's error
// notifications to the host's delegate. Main queue only.
class Messaging final : public std::enable_shared_from_this<Messaging> {
public:
    // The started object, or null when the library's resource bundle is missing or the store
    // cannot be opened; a failed creation wires and installs nothing.
    static std::shared_ptr<Messaging> create(MessagingConsumerProperties consumerProperties,
                                             std::weak_ptr<MessagingDelegate> delegate = {});
    ~Messaging();
    Messaging(const Messaging&) = delete;
    Messaging& operator=(const Messaging&) = delete;

    // The last object whose creation succeeded, while it lives.
    static std::shared_ptr<Messaging> shared();
    // The library's version; "" when its bundle does not say.
    static std::string sdkVersion();

    std::shared_ptr<MessagingDelegate> delegate() const;
    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);
    std::shared_ptr<MessagingNotificationDelegate> notificationDelegate() const;
    void setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate);

    const MessagingConsumerProperties& consumerProperties() const;

    // Follows a brand's conversation without the library's screens (a host that draws its own):
    // the session opens its connection for it while the returned object lives.
    // The first conversation followed starts remote logging for its brand and connects the
    // host's log closure; each one asks the brand's account configuration (photo sharing, and
    // whether this library is still supported: an obsolete version reaches the delegate).
    std::unique_ptr<MessagingConversation> followConversation(const std::string& referenceID,
                                                              std::weak_ptr<MessagingConversationDelegate> delegate);

    // Registers the device's push token with the back end; the outcome is not reported.
    void registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken);
    // Every library log line at or above level reaches logEvent on the main queue, once a
    // conversation has been followed; a later call replaces the closure and the level.
    void subscribeLogEvents(LogLevel level, std::function<void(const QVLog&)> logEvent);

    struct Parts;
    struct Token {
        explicit Token() = default;
    };
    Messaging(Token, std::unique_ptr<Parts> parts);

private:
    std::unique_ptr<Parts> parts_;
};

}  // namespace orvanta
