/*
 * Keeps a conversation's local greeting: one method creates it, the other moves its timestamp
 * forward. sendWelcomeMessage acts only on the screen's current conversation while that is empty,
 * and passes the stored greeting on to the screen's read status update. The timestamp method takes
 * the conversation as an argument and changes nothing unless the greeting is its single message.
 */
#include "screens/conversation/ConversationWelcomeMessage.h"

#include "engine/manager/ZEMManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "screens/conversation/ConversationViewController.h"

namespace orvanta {

void ConversationWelcomeMessage::sendWelcomeMessage() {
    auto current = screen_.conversation();
    // Any message, the greeting included, means the conversation is no longer new: however often
    // the screen connects, one greeting.
    if (!current || current->conversationMessagesCount() > 0) return;
    auto greeting = screen_.zemManager.createLocalSystemMessage(
        current, LanguagesManager::localizedStringForKey(QVLanguagesKeys::hiMessage), platform::foundation::Date::now(),
        std::nullopt, QVMessageEntity::LocalMessageType::welcomeMessage);
    if (greeting) screen_.updateMessagesReadStatus(current, {greeting});
}

void ConversationWelcomeMessage::updateTimestampForConversationWelcomeMessage(
    const std::shared_ptr<QVConversationEntity>& conversation) {
    if (!conversation) return;
    // An unset state also compares unequal to "CREATED", so such a conversation keeps its
    // timestamp.
    if (conversation->stateRaw() != std::optional<std::string>("CREATED")) return;
    if (!conversation->lastMessageDate()) return;
    // Exactly one message is needed: it gives front() below an element and shows that nothing
    // followed the greeting.
    if (conversation->conversationMessagesCount() != 1) return;
    const auto messages = conversation->conversationMessages();
    const auto& only = messages.front();
    if (!only || only->getLocalMessageType() != QVMessageEntity::LocalMessageType::welcomeMessage) return;
    // Written with the context's next save.
    only->setTimestamp(platform::foundation::Date::now());
}

}  // namespace orvanta
