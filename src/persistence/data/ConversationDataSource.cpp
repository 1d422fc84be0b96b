/*
 * Answers questions about one query's conversations by passing them to the query object and
 * choosing among the results, and removes an unused placeholder conversation. The object keeps no
 * state, so each call asks the query again. Messages are reached through the latest conversation,
 * the agent through the open or latest closed conversation and then the user manager, and removal
 * goes through the conversation data manager.
 */
#include "persistence/data/ConversationDataSource.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "protocol/DebugText.h"

#include <algorithm>

namespace orvanta {

using State = QVConversationEntity::ConversationState;

ConversationDataSource& ConversationDataSource::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static ConversationDataSource& source = *new ConversationDataSource();
    return source;
}

std::optional<ConversationDataSource::Conversations> ConversationDataSource::getConversations(
    ConversationParamProtocol& query, const std::optional<platform::store::Predicate>& predicate) {
    return query.getConversations(predicate);
}

std::optional<ConversationDataSource::Conversations> ConversationDataSource::getLatestClosedConversations(
    ConversationParamProtocol& query, std::int64_t conversationsCount) {
    return query.getLatestClosedConversation(conversationsCount);
}

std::optional<ConversationDataSource::Messages> ConversationDataSource::messagesFromQuery(
    ConversationParamProtocol& query) {
    const auto latest = latestConversationFromQuery(query);
    // An absent result covers an absent listing and an empty one alike, so callers cannot tell the
    // two apart.
    if (!latest) return std::nullopt;
    return latest->sortedMessages();
}

ConversationDataSource::Conversation ConversationDataSource::latestConversationFromQuery(
    ConversationParamProtocol& query) {
    auto listed = getConversations(query);
    if (!listed) return nullptr;
    Conversation latest;
    for (const auto& conversation : *listed) {
        if (!conversation) continue;
        if (!latest) {
            latest = conversation;
            continue;
        }
        const auto created = conversation->creationDate();
        const auto latestCreated = latest->creationDate();
        // A dated conversation beats an undated one, and the strict comparison lets the earlier
        // listed win a tie: with dates none, 100 and 100, the second is returned. An undated one
        // is returned only when no listed conversation has a date.
        if (created && (!latestCreated || *created > *latestCreated)) latest = conversation;
    }
    return latest;
}

ConversationDataSource::Conversation ConversationDataSource::createConversation(ConversationParamProtocol& query) {
    QVLOG_TRACE("createConversation for query: " + query.getBrandID());
    auto conversation = query.createNewConversation();
    // A null result is logged as empty text and still returned, so the caller has to check for it.
    QVLOG_TRACE("New conversation created: " + (conversation ? conversation->description() : std::string()));
    return conversation;
}

std::shared_ptr<QVUserEntity> ConversationDataSource::getAssignedAgent(ConversationParamProtocol& query) {
    auto conversation = query.getOpenConversation();
    if (!conversation) {
        // A closed conversation is consulted only when none is open; an open conversation without
        // an agent gives null below rather than falling back to a closed one.
        if (!CoreSettings::shared().retrieveAssignedAgentFromLastClosedConversation) return nullptr;
        const auto latest = getLatestClosedConversations(query, 1);
        if (!latest || latest->empty()) return nullptr;
        conversation = latest->front();
    }
    if (!conversation) return nullptr;
    const auto agentId = conversation->assignedAgentId();
    if (!agentId) return nullptr;
    return UserManager::instance().getUserFromDatabase(*agentId);
}

bool ConversationDataSource::clearInitialCreatedConversation(const Conversation& conversation) {
    if (!conversation) return false;
    if (conversation->state() != State::Created) {
        QVLOG_TRACE("Prevent removing dummy conversation. Conversation state = " +
                    conversation->stateRaw().value_or(std::string()));
        return false;
    }
    const auto count = conversation->conversationMessagesCount();
    const auto last = conversation->lastMessageObj();
    const bool onlyWelcome =
        !last || last->getLocalMessageType() == QVMessageEntity::LocalMessageType::welcomeMessage;
    // Both tests are needed: two messages ending in the welcome message fail on the count, and a
    // single last message of another type fails on the type. No message at all, or one welcome
    // message, goes on to removal.
    if (count >= 2 || !onlyWelcome) return false;
    const auto created = conversation->creationDate();
    QVLOG_DEBUG("Deleting dummy conversation from creation date: " +
                (created ? DebugText::date(created->timeIntervalSince1970()) : std::string(DebugText::nil)) +
                " which is not related to any message and we already received new message for conversation");
    return ConversationDataManager::instance().clearConversationFromDB(conversation);
}

}  // namespace orvanta
