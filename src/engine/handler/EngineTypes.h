#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;

// The names the engine's role classes speak in: stored conversations and messages, and the
// callbacks an operation ends in.
struct EngineTypes {
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;
    using Error = platform::foundation::Error;
    using Completion = std::function<void()>;
    using Failure = std::function<void(const Error&)>;
};

}  // namespace orvanta
