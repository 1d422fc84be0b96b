/*
 * Finds the conversations a query still holds in state Created and clears them one by one through
 * the shared ConversationDataSource. The lookup only reads, and the clearing method runs it afresh
 * on each call, so nothing is remembered in between.
 */
#include "engine/manager/PlaceholderConversations.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataSource.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/store/Key.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

std::optional<std::vector<PlaceholderConversations::Conversation>> PlaceholderConversations::getInitialCreatedConversations(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery) {
    // No query gives nullopt, while a query without matches can give an empty list; the clearing
    // below treats both as nothing to do.
    if (!conversationQuery) return std::nullopt;
    using platform::store::key;
    using Keys = QVConversationEntity::Keys;
    // Both conditions must hold: a Created conversation whose shouldQueryMessages is not true is
    // left alone. The state is compared in its stored string form.
    return conversationQuery->getConversations(
        key(Keys::shouldQueryMessages) == true &&
        key(Keys::stateRaw) == std::string(rawValue(QVConversationEntity::ConversationState::Created)));
}

void PlaceholderConversations::clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>& conversationQuery) {
    const auto conversations = getInitialCreatedConversations(conversationQuery);
    if (!conversations || conversations->empty()) return;
    for (const auto& conversation : *conversations) {
        const auto created = conversation->creationDate();
        // A missing creation date is logged as "nil" and does not keep the conversation from being
        // cleared.
        QVLOG_DEBUG("Deleting dummy conversation from creation date: " +
                    (created ? DescriptionText::date(created->timeIntervalSince1970()) : std::string("nil")) +
                    " which is not related to any message and we already received new message for conversation");
        QVLOG_TRACE("Conversation to be deleted: " + conversation->description());
        ConversationDataSource::instance().clearInitialCreatedConversation(conversation);
    }
}

}  // namespace orvanta
