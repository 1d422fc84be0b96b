#pragma once

#include "persistence/queries/BrandQuery.h"

#include <string>

namespace orvanta {

// The conversations of one consumer within one brand: those stored with the consumer's id
// whose brand uid is brandID, selected by the store. Made only by hosts that hand a query in;
// the agent token is only kept and reported.
class ConsumerQuery : public BrandQuery {
public:
    ConsumerQuery(std::string consumerID, std::string brandID, std::string agentToken);

    std::string consumerID;
    std::string agentToken;

    // Never makes a brand; empty when nothing matches or the fetch fails.
    std::optional<Conversations> getConversations() override;
    std::optional<Conversations> getConversations(const std::optional<platform::store::Predicate>& predicate) override;
    // The brand query's new conversation, carrying the consumer id.
    Conversation createNewConversation() override;
    std::string getQueryType() override;
    // The conversation's consumer id equals consumerID exactly; the brand is not compared.
    bool isConversationRelatedToQuery(const Conversation& conversation) override;
    // brandID, "_", consumerID.
    std::string getQueryUID() override;
    // {"consumerID", "agentToken"}: this class's own fields, not brandID.
    Properties getQueryProperties() override;
};

}  // namespace orvanta
