#pragma once

#include "persistence/queries/BrandQuery.h"

#include <optional>
#include <string>

namespace orvanta {

// A deprecated query: a brand narrowed by a skill. It lists no conversation and relates to
// none, so every question about its conversations answers absent; it still creates
// conversations of its brand and names the brand as a brand query does.
class BrandAndSkillQuery : public BrandQuery {
public:
    static constexpr const char* QUERY_TYPE = "deprecated";

    BrandAndSkillQuery(std::string skillID, std::string brandID);

    // Set at creation; a caller may clear it later.
    std::optional<std::string> skillID;

    std::optional<Conversations> getConversations() override;
    std::optional<Conversations> getConversations(const std::optional<platform::store::Predicate>& predicate) override;
    std::string getQueryType() override;
    bool isConversationRelatedToQuery(const Conversation& conversation) override;
    // brandID, "_", skillID (nothing after the "_" once the skill id was cleared).
    std::string getQueryUID() override;
    // {"skillID": the skill id, or nullptr once cleared}: this class's own field only.
    Properties getQueryProperties() override;
};

}  // namespace orvanta
