#pragma once

#include "engine/handler/EngineTypes.h"
#include "engine/incoming/EventDisposition.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "platform/foundation/Error.h"

#include <memory>

namespace orvanta {

class BaseConversationManager;
class HandlerContext;

// Received content events: a stored message brought up to date (matched by event id, then uid),
// or a new message made by the message factory. Main queue only.
class ContentEvents : public EngineTypes {
public:
    using ServiceEvent = std::shared_ptr<MessagingServiceEvent>;

    ContentEvents(HandlerContext& context, BaseConversationManager& factory) : context_(context), factory_(factory) {}

    // One content event: brings a stored message up to date and returns null, or stores the new
    // message and returns it; null also for a refused event.
    Message handleContentEvent(const ServiceEvent& event) { return applyContentEvent(event).message; }
    // Makes the message of an event that matched nothing; null when the event is refused.
    Message handleNewMessageEvent(const ServiceEvent& event) { return applyNewMessageEvent(event).message; }

    ContentEventOutcome applyContentEvent(const ServiceEvent& event);
    ContentEventOutcome applyNewMessageEvent(const ServiceEvent& event);

private:
    Message findStoredMessage(const ServiceEvent& event);
    // Has the file store make the file of a received file message (the event's content).
    void prepareFileOfMessage(const Message& message, const ServiceEvent& event);

    HandlerContext& context_;
    BaseConversationManager& factory_;
};

}  // namespace orvanta
