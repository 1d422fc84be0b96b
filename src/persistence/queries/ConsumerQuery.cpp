/*
 * Narrows the brand query to one consumer by putting both ids into the store's selection. Only the
 * listing with a predicate is replaced in substance, so the inherited closed, active, open and
 * latest questions work on this consumer's conversations. Creation still goes through BrandQuery
 * and therefore may make the brand, which listing does not.
 */
#include "persistence/queries/ConsumerQuery.h"

#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/ConversationQueryType.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/Key.h"

namespace orvanta {

using platform::store::key;

// All three parameters are strings, so a swapped order compiles unnoticed: consumer, brand, agent
// token.
ConsumerQuery::ConsumerQuery(std::string consumerID, std::string brandID, std::string agentToken)
    : BrandQuery(std::move(brandID)), consumerID(std::move(consumerID)), agentToken(std::move(agentToken)) {}

std::optional<ConversationParamProtocol::Conversations> ConsumerQuery::getConversations() {
    return getConversations(std::nullopt);
}

std::optional<ConversationParamProtocol::Conversations> ConsumerQuery::getConversations(
    const std::optional<platform::store::Predicate>& predicate) {
    // Both ids are bound values; a condition on a computed property (such as
    // shouldQueryMessages) is tested by the store in memory after the SQL part.
    auto selection = key(QVConversationEntity::Keys::consumerId) == consumerID &&
                     key(std::string(QVConversationEntity::Keys::ownerBrand) + ".uid") == brandID;
    // The caller's condition is joined with "and": it can narrow the consumer's list but never
    // widen it.
    if (predicate) selection = selection && *predicate;
    return DataManager::instance().queryEntities<QVConversationEntity>(selection);
}

ConversationParamProtocol::Conversation ConsumerQuery::createNewConversation() {
    auto conversation = BrandQuery::createNewConversation();
    // Set after the base call has requested the save; that save runs later on the main queue, so
    // it still picks up the id.
    if (conversation) conversation->setConsumerId(consumerID);
    return conversation;
}

std::string ConsumerQuery::getQueryType() { return std::string(rawValue(ConversationQueryType::Consumer)); }

// A conversation stored without a consumer id is related to no consumer query.
bool ConsumerQuery::isConversationRelatedToQuery(const Conversation& conversation) {
    if (!conversation) return false;
    const auto consumer = conversation->consumerId();
    return consumer && *consumer == consumerID;
}

std::string ConsumerQuery::getQueryUID() { return brandID + "_" + consumerID; }

ConversationParamProtocol::Properties ConsumerQuery::getQueryProperties() {
    Properties properties;
    properties["consumerID"] = consumerID;
    properties["agentToken"] = agentToken;
    return properties;
}

}  // namespace orvanta
