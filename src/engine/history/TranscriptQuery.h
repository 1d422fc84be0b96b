#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class EventDistribution;
class HandlerContext;

// The transcript query of one conversation: the events newer than its newest stored message,
// applied through the event distribution. A query asked for while the same one is under way
// joins it: the back end is asked once, the events are applied once, the agent's new messages
// are reported accepted once, and each caller gets the outcome. Main queue only.
class TranscriptQuery : public EngineTypes {
public:
    TranscriptQuery(HandlerContext& context, EventDistribution& distribution)
        : context_(context), distribution_(distribution) {}

    // Queries the events newer than the newest stored message and applies them.
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion, Failure failure);

    // Queries under way are forgotten; their answers are still applied.
    void reset() { underWay_.clear(); }

private:
    struct Waiter {
        std::function<void(const Messages&)> completion;
        Failure failure;
    };

    HandlerContext& context_;
    EventDistribution& distribution_;
    // By conversation uid and range: the callers of the query under way.
    std::map<std::string, std::vector<Waiter>> underWay_;
};

}  // namespace orvanta
