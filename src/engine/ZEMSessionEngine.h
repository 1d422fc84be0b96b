#pragma once

#include "session/model/ConversationEngine.h"

namespace orvanta {

// What the session model asks of the conversation engine, served by the shared handler and
// manager. The session cannot name them itself: the engine is built on the session.
class ZEMSessionEngine final : public ConversationEngine {
public:
    // Makes sure the manager is attached to the handler, so the engine the session talks to is
    // whole from the start.
    ZEMSessionEngine();

    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID) override;
    void sendPendingMessages(const Conversation& conversation) override;
    void publishChatState(const Conversation& conversation, const std::string& chatState) override;
    std::shared_ptr<QVMessageEntity> onlineEventDistributionReceived(const OnlineEventDistribution& event) override;
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion,
                             std::function<void(const platform::foundation::Error&)> failure) override;
    void setClockDiff(std::int64_t milliseconds) override;
    void setSubscription(const std::string& brandId, const std::string& subscriptionId) override;
    std::optional<platform::foundation::Date> lastSubscriptionTime(const std::string& brandId) const override;
};

}  // namespace orvanta
