#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class EventDistribution;
class HandlerContext;

// The transcript query of one conversation: the events newer than its newest stored message,
// applied through the event distribution. Main queue only.
class TranscriptQuery : public EngineTypes {
public:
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
