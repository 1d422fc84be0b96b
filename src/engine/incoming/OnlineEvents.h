#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Error.h"

#include <memory>
#include <string>

namespace orvanta {

class EventDistribution;
class EventPublisher;
class HandlerContext;
class OnlineEventDistribution;

// The live road: one event that arrives on the message stream for a stored conversation, applied
// and reported (a received agent message is acknowledged first). Main queue only.
class OnlineEvents : public EngineTypes {
public:
    OnlineEvents(HandlerContext& context, EventDistribution& distribution, EventPublisher& publisher)
        : context_(context), distribution_(distribution), publisher_(publisher) {}

    // Applies the event to its stored conversation; returns the new remote or controller
    // message, else null.
    Message onlineEventDistributionReceived(const OnlineEventDistribution& notification);

private:
    // Reports one message to the delegate, when it is alive.
    void reportReceived(const Message& message, const Conversation& conversation);
    void reportSent(const Message& message, const Conversation& conversation);
    // The stored conversation of the dialog: the one the last event found while it still holds
    // that uid in the store, else looked up.
    Conversation conversationOfDialog(const std::string& dialogId);

    HandlerContext& context_;
    EventDistribution& distribution_;
    EventPublisher& publisher_;
    std::weak_ptr<QVConversationEntity> lastConversation_;
};

}  // namespace orvanta
