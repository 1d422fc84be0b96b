#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

class EventDistribution;
class HandlerContext;

// The transcript query of one conversation: the events newer than its newest stored message,
// applied through the event distribution. A catch-up asked for while one of the same conversation
// is under way joins it: the back end is asked once, the events are applied once, the agent's new
// messages are reported accepted once, and each caller gets the outcome. The history fetch's
// queries also take an answer that came after the fetch began. Main queue only.
class TranscriptQuery : public EngineTypes {
public:
    TranscriptQuery(HandlerContext& context, EventDistribution& distribution)
        : context_(context), distribution_(distribution) {}

    // Queries the events newer than the newest stored message and applies them.
    void retrieveNewMessages(const Conversation& conversation, std::optional<int> numberOfMessages,
                             std::function<void(const Messages&)> completion, Failure failure);

    // The history fetch will ask for these conversations: an answer that comes for one of them
    // before the fetch asks is kept for it.
    void keepAnswersFor(const std::vector<Conversation>& conversations);
    // The history fetch asks: true when an answer was kept for the conversation, whose messages
    // then go to the completion later on the main queue. Nothing is kept for it afterwards.
    bool takeKeptAnswer(const Conversation& conversation, std::function<void(const Messages&)>& completion);
    // The history fetch is over.
    void stopKeepingAnswers() { kept_.clear(); }

    // Queries under way are forgotten; their answers are still applied.
    void reset() {
        underWay_.clear();
        kept_.clear();
    }

private:
    struct Waiter {
        std::function<void(const Messages&)> completion;
        Failure failure;
    };

    // A conversation's uid, and the range of a window of a given size (none for a catch-up).
    using Key = std::pair<std::string, std::optional<std::pair<std::int64_t, std::int64_t>>>;

    HandlerContext& context_;
    EventDistribution& distribution_;
    // The callers of each query under way.
    std::map<Key, std::vector<Waiter>> underWay_;
    // By conversation uid: the conversations the history fetch has yet to ask for, with the
    // messages of an answer that came for one meanwhile.
    std::map<std::string, std::optional<Messages>> kept_;
};

}  // namespace orvanta
