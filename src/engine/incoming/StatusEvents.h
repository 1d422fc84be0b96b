#pragma once

#include "engine/incoming/EventDisposition.h"
#include "persistence/events/MessagingServiceEvent.h"

#include <memory>

namespace orvanta {

class HandlerContext;

// Received accept-status and chat-state events: the reported status of the consumer's messages
// (and their forms), and another participant's chat state. Main queue only.
class StatusEvents {
public:
    using ServiceEvent = std::shared_ptr<MessagingServiceEvent>;

    explicit StatusEvents(HandlerContext& context) : context_(context) {}

    // Moves the messages named by sequence (and their forms) to the reported status.
    void handleAcceptStatusEvent(const ServiceEvent& event) { applyAcceptStatusEvent(event); }
    // Keeps the conversation's chat state; reports another participant's change.
    void handleChatStateEvent(const ServiceEvent& event) { applyChatStateEvent(event); }

    EventDisposition applyAcceptStatusEvent(const ServiceEvent& event);
    EventDisposition applyChatStateEvent(const ServiceEvent& event);

private:
    HandlerContext& context_;
};

}  // namespace orvanta
