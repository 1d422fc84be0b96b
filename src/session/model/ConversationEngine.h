#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ExConversationChangeNotification;
class OnlineEventDistribution;
class QVConversationEntity;
class QVMessageEntity;

// What the session model asks of the conversation engine: what arrives on the connection goes up
// to the engine, and the engine keeps the server clock and the subscriptions. Sending enters the
// engine from above (the manager's send), never through the session model.
class ConversationEngine {
public:
    // The protocol type of a live event on the message stream.
    static constexpr const char* ONLINE_EVENT_DISTRIBUTION = ".zem.ms.OnlineEventDistribution";
    // The chat state published after every subscription.
    static constexpr const char* ChatStateActive = "ACTIVE";

    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;
    using Conversation = std::shared_ptr<QVConversationEntity>;

    virtual ~ConversationEngine() = default;

    // ---- conversation handler ----
    // Applies the changes to the stored conversations; socketID is the brand id.
    virtual void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                          const std::string& socketID) = 0;
    virtual void sendPendingMessages(const Conversation& conversation) = 0;
    virtual void publishChatState(const Conversation& conversation, const std::string& chatState) = 0;
    // The message the live event produced, or null.
    virtual std::shared_ptr<QVMessageEntity> onlineEventDistributionReceived(const OnlineEventDistribution& event) = 0;
    // Queries the messages newer than the last stored one and stores them.
    virtual void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                                     std::function<void(const Messages&)> completion,
                                     std::function<void(const platform::foundation::Error&)> failure) = 0;

    // ---- manager ----
    // Server time minus local time, in milliseconds.
    virtual void setClockDiff(std::int64_t milliseconds) = 0;
    // Keeps the latest subscription id of the brand.
    virtual void setSubscription(const std::string& brandId, const std::string& subscriptionId) = 0;
    // The newest subscription time saved for the brand.
    virtual std::optional<platform::foundation::Date> lastSubscriptionTime(const std::string& brandId) const = 0;
};

}  // namespace orvanta
