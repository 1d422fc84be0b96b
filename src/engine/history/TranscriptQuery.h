#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class EventDistribution;
class HandlerContext;
class QVConversationEntity;
class QVMessageEntity;

// The transcript query of one conversation: the events newer than its newest stored message,
// applied through the event distribution. Main queue only.
class TranscriptQuery {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Messages = std::vector<std::shared_ptr<QVMessageEntity>>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    TranscriptQuery(HandlerContext& context, EventDistribution& distribution)
        : context_(context), distribution_(distribution) {}

    // Queries the events newer than the newest stored message and applies them.
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion, Failure failure);

private:
    HandlerContext& context_;
    EventDistribution& distribution_;
};

}  // namespace orvanta
