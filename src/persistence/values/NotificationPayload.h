#pragma once

#include <memory>
#include <string>

namespace orvanta {

class QVConversationEntity;

// A received remote notification's conversation and text, as the push handling pairs them
// before it reports the notification to the host. Not stored.
class NotificationPayload {
public:
    NotificationPayload(std::shared_ptr<QVConversationEntity> conversation, std::string text);

    const std::shared_ptr<QVConversationEntity> conversation;
    const std::string text;
};

}  // namespace orvanta
