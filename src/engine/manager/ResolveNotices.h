#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Date.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class BaseConversationManager;

// Who ended a conversation, said by a separator notice after its last message, and the agent's
// display name it uses. Main queue only.
class ResolveNotices : public EngineTypes {
public:
    using Date = platform::foundation::Date;

    explicit ResolveNotices(BaseConversationManager& factory) : factory_(factory) {}

    // The assigned agent's nickname; nothing without one.
    std::optional<std::string> agentNameUIRepresentation(const Conversation& conversation);
    // The separator notice saying who ended the conversation, stamped endTime + 0.01 s; nothing
    // for a close reason other than AGENT or CONSUMER, or when it is already the last message.
    Message createResolveLocalMessage(const Conversation& conversation, Date endTime);

private:
    BaseConversationManager& factory_;
};

}  // namespace orvanta
