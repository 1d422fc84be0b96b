#pragma once

#include "platform/store/Predicate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class ConversationParamProtocol;
class QVConversationEntity;
class QVMessageEntity;
class QVUserEntity;

// Answers the conversation screen's questions about the conversations of its query, and removes
// the placeholder conversation the screen made locally once the back end has one of its own.
// Stateless; main queue, like the store.
class ConversationDataSource {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Conversations = std::vector<Conversation>;
    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;

    static ConversationDataSource& instance();
    ConversationDataSource(const ConversationDataSource&) = delete;
    ConversationDataSource& operator=(const ConversationDataSource&) = delete;

    std::optional<Conversations> getConversations(ConversationParamProtocol& query,
                                                  const std::optional<platform::store::Predicate>& predicate = std::nullopt);
    std::optional<Conversations> getLatestClosedConversations(ConversationParamProtocol& query,
                                                              std::int64_t conversationsCount);
    // The messages of the query's most recently created conversation, oldest first.
    std::optional<Messages> messagesFromQuery(ConversationParamProtocol& query);
    // The query's most recently created conversation; none when the query has none.
    Conversation latestConversationFromQuery(ConversationParamProtocol& query);
    // A new conversation of the query; the query schedules its save.
    Conversation createConversation(ConversationParamProtocol& query);
    // The stored user of the agent of the open conversation, else (when the setting allows) of
    // the latest closed one.
    std::shared_ptr<QVUserEntity> getAssignedAgent(ConversationParamProtocol& query);
    // Removes a conversation in state Created that holds nothing but, at most, the local welcome
    // message. True only when it was removed.
    bool clearInitialCreatedConversation(const Conversation& conversation);

private:
    ConversationDataSource() = default;
};

}  // namespace orvanta
