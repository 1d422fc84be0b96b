#pragma once

#include "engine/handler/EngineTypes.h"
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class ConversationParamProtocol;

// The conversations made on the device before the back end knew of any (state CREATED, never
// received anything), cleared once a real conversation arrived. No state; main queue only.
class PlaceholderConversations : public EngineTypes {
public:
    // The query's conversations still in state CREATED that never received anything.
    std::optional<std::vector<Conversation>> getInitialCreatedConversations(
        const std::shared_ptr<ConversationParamProtocol>& conversationQuery);
    void clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>& conversationQuery);
};

}  // namespace orvanta
