/*
 * Moves a conversation and its text into const members, fixed for the payload's lifetime.
 */
#include "persistence/values/NotificationPayload.h"

namespace orvanta {

NotificationPayload::NotificationPayload(std::shared_ptr<QVConversationEntity> conversation_, std::string text_)
    : conversation(std::move(conversation_)), text(std::move(text_)) {}

}  // namespace orvanta
