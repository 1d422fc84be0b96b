/*
 * Builds the text that log lines show for a received event and its body, and finds the uid of the
 * brand a conversation belongs to. The functions keep no state and only read what they are given.
 */
#include "engine/incoming/EventText.h"

#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "protocol/DebugText.h"

namespace orvanta {

std::string EventText::describe(const MessagingServiceEvent& event) {
    std::string text = "MessagingServiceEvent(type: " + std::string(rawValue(event.messagingServiceEventType)) +
                       ", distribution: " + std::string(rawValue(event.notificationDistributionType)) +
                       ", sequence: " + DebugText::optional(event.sequence) +
                       ", eventId: " + DebugText::optional(event.eventId);
    // Conversation and sender are left out of the text when absent, whereas the sequence and event
    // id always have their place in it.
    if (event.conversation) text += ", conversation: " + DebugText::optional(event.conversation->uid());
    if (event.sender) text += ", sender: " + event.sender->uid();
    return text + ")";
}

std::string EventText::body(const MessagingServiceEvent& event) {
    return event.data ? "Optional(" + MessagingServiceEvent::bodyDescription(*event.data) + ")"
                      : std::string(DebugText::nil);
}

std::string EventText::brandUid(const std::shared_ptr<QVConversationEntity>& conversation) {
    // A null conversation and one without a brand give the same empty result.
    const auto brand = conversation ? conversation->ownerBrand() : nullptr;
    return brand ? brand->uid() : std::string();
}

}  // namespace orvanta
