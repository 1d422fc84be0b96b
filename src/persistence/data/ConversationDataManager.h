#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class ConversationParamProtocol;
class QVConversationEntity;

// The store-side service that lists conversations for the connection and the message list,
// prunes old closed conversations and clears a query's history, removing conversations
// together with their messages, their files' records and their files' data. Stateless.
// Whether a conversation is closed is always the entity's own reading of its state; store
// selections only narrow the rows that reading is asked about. Main queue, like the store.
class ConversationDataManager {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Conversations = std::vector<Conversation>;
    using Date = platform::foundation::Date;

    static ConversationDataManager& instance();
    ConversationDataManager(const ConversationDataManager&) = delete;
    ConversationDataManager& operator=(const ConversationDataManager&) = delete;

    // The query's conversations, the most recently created first; with includeQueriedOnly only
    // those whose history was fetched or that are not closed.
    Conversations getConversationsSortedByDate(ConversationParamProtocol& query, bool includeQueriedOnly);
    // Every conversation in state Created or Open, of all brands, in the store's order.
    Conversations allOpenConversations();
    // The closed conversations: all of them without a date, else those whose last message is at
    // or before it (one without a last message never is). Empty when the fetch fails.
    Conversations getAllClosedConversations(const std::optional<Date>& lastMessageOnOrBefore);
    // Removes the closed conversations older than the configured number of months (every closed
    // one for 0), with their messages and files. A limit whose cut-off the calendar cannot
    // reach removes nothing and is logged.
    void deleteOldConversations();
    // Removes the conversation with its messages and files. False at the first message or at
    // the conversation that cannot be removed; what was removed before stays removed.
    bool clearConversationFromDB(const Conversation& conversation);
    // Removes the query's closed conversations, then the stored link-preview images. False, with
    // nothing removed, while the query has an open conversation or lists no conversation at
    // all; false, with nothing more removed and the images kept, at the first conversation that
    // cannot be removed.
    bool clearHistory(ConversationParamProtocol& query);

private:
    ConversationDataManager() = default;
};

}  // namespace orvanta
