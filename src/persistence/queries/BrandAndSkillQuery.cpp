/*
 * Overrides both listing methods to answer absent, which makes the inherited state-based questions
 * answer absent or null too. Creating conversations and naming the brand still run through
 * BrandQuery.
 */
#include "persistence/queries/BrandAndSkillQuery.h"

namespace orvanta {

BrandAndSkillQuery::BrandAndSkillQuery(std::string skillID, std::string brandID)
    : BrandQuery(std::move(brandID)), skillID(std::move(skillID)) {}

std::optional<ConversationParamProtocol::Conversations> BrandAndSkillQuery::getConversations() {
    return getConversations(std::nullopt);
}

std::optional<ConversationParamProtocol::Conversations> BrandAndSkillQuery::getConversations(
    const std::optional<platform::store::Predicate>&) {
    return std::nullopt;
}

std::string BrandAndSkillQuery::getQueryType() { return QUERY_TYPE; }

// False even for a conversation this query has just created.
bool BrandAndSkillQuery::isConversationRelatedToQuery(const Conversation&) { return false; }

std::string BrandAndSkillQuery::getQueryUID() { return brandID + "_" + skillID.value_or(std::string()); }

ConversationParamProtocol::Properties BrandAndSkillQuery::getQueryProperties() {
    Properties properties;
    // The entry is present either way, but its type differs: std::string, or std::nullptr_t once
    // cleared, so check the type before std::any_cast.
    properties["skillID"] = skillID ? std::any(*skillID) : std::any(nullptr);
    return properties;
}

}  // namespace orvanta
