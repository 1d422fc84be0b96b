#pragma once

#include "platform/store/Predicate.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class QVConversationEntity;

// Which conversations a screen or an operation works on, and the questions asked about them.
// Every answer is read afresh from the store, on the main queue. An absent list and an empty
// one mean different things: absent is "the query has no conversation at all".
class ConversationParamProtocol {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Conversations = std::vector<Conversation>;
    using Properties = std::map<std::string, std::any>;

    virtual ~ConversationParamProtocol() = default;

    // Every conversation of the query.
    virtual std::optional<Conversations> getConversations() = 0;
    // Those that satisfy the predicate; all of them without one.
    virtual std::optional<Conversations> getConversations(const std::optional<platform::store::Predicate>& predicate) = 0;
    virtual std::optional<Conversations> getClosedConversations() = 0;
    // The conversation that is not closed.
    virtual Conversation getActiveConversation() = 0;
    virtual Conversation getOpenConversation() = 0;
    // The most recently closed conversations, at most count of them (all for a count below 1).
    virtual std::optional<Conversations> getLatestClosedConversation(std::int64_t count) = 0;
    virtual Conversation createNewConversation() = 0;
    // A raw text of ConversationQueryType (or a kind of its own for a deprecated query).
    virtual std::string getQueryType() = 0;
    virtual bool isConversationRelatedToQuery(const Conversation& conversation) = 0;
    virtual std::string getBrandID() = 0;
    virtual std::string getBrandName() = 0;
    // The key of the query: the brand id, for narrower queries "_" and their second id after it.
    virtual std::string getQueryUID() = 0;
    // The query's own fields under their names.
    virtual Properties getQueryProperties() = 0;
};

}  // namespace orvanta
