#pragma once

#include "engine/handler/EngineTypes.h"
#include "persistence/entities/QVUserEntity.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationCreation;
class ConversationDetails;
class HandlerContext;

// One conversation change applied to the store: the stored conversation (or the pending one, or
// a new one) takes the details' state, participants and times, and a close resolves it.
// Main queue only.
class ConversationLifecycle : public EngineTypes {
public:
    ConversationLifecycle(HandlerContext& context, ConversationCreation& creation)
        : context_(context), creation_(creation) {}

    // isLast: the change is the newest of its notification.
    void handleConversationDetails(const ConversationDetails& details, std::optional<bool> isLast);
    void handleConversationDetailsWithExistingConversation(const Conversation& conversation,
                                                           const ConversationDetails& conversationDetails);
    void handleConversationDetailsWithNewConversation(const ConversationDetails& details,
                                                      std::optional<bool> invokeConversationResolvedDelegate);
    void setConversationParticipants(const Conversation& conversation, const ConversationDetails& conversationDetails);
    void updateParticipants(const std::vector<std::string>& paritipantsIDs, const Conversation& conversation,
                            QVUserEntity::UserType userType);

private:
    HandlerContext& context_;
    ConversationCreation& creation_;
};

}  // namespace orvanta
