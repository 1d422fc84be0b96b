#pragma once

#include "session/model/ConversationEngine.h"

namespace orvanta {

// What the session model asks of the conversation engine, served by the shared handler and
// manager. The session cannot name them itself: the engine is built on the session.
class ZEMSessionEngine final : public ConversationEngine {
public:
    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID) override;
    void sendPendingMessages(const Conversation& conversation) override;
    void publishChatState(const Conversation& conversation, const std::string& chatState) override;
    std::shared_ptr<QVMessageEntity> onlineEventDistributionReceived(const OnlineEventDistribution& event) override;
    void publishMessage(const Conversation& conversation, const std::shared_ptr<QVMessageEntity>& message,
                        const std::string& userID, std::function<void()> completion,
                        std::function<void(const platform::foundation::Error&)> failure) override;
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion,
                             std::function<void(const platform::foundation::Error&)> failure) override;
    void setClockDiff(std::int64_t milliseconds) override;
    void setSubscription(const std::string& brandId, const std::string& subscriptionId) override;
    std::optional<platform::foundation::Date> lastSubscriptionTime(const std::string& brandId) const override;
    TextMasking masking(const std::string& text) override;
    void sendMaskedText(const Conversation& conversation, const std::string& text) override;
    std::shared_ptr<QVMessageEntity> createTextMessage(const Conversation& conversation, const std::string& text,
                                                       const std::optional<std::string>& maskedText,
                                                       TextMessageType messageType,
                                                       std::optional<platform::foundation::Date> overrideTime,
                                                       std::optional<std::int64_t> overrideSequence,
                                                       const std::optional<std::string>& customBoardURL) override;
};

}  // namespace orvanta
