#pragma once

#include "engine/handler/EngineTypes.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ContentEvents;
class EventPublisher;
class HandlerContext;
class StatusEvents;

// Every received event body, live or from a transcript, first comes here: its sender is
// resolved, it becomes an event of its conversation, it goes to the role of its kind, and its
// sequence is recorded once it was applied. Main queue only.
class EventDistribution : public EngineTypes {
public:
    using ServiceEvent = std::shared_ptr<MessagingServiceEvent>;
    using ServiceEventBody = std::shared_ptr<GeneralResponse::ContentEventBody>;
    using ServiceDistributionType = MessagingServiceEvent::NotificationDistributionType;

    EventDistribution(HandlerContext& context, ContentEvents& contentEvents, StatusEvents& statusEvents,
                      EventPublisher& publisher)
        : context_(context), contentEvents_(contentEvents), statusEvents_(statusEvents), publisher_(publisher) {}

    // Turns a received event body into an event of the conversation: resolves the sender (a
    // sender the store does not know is stored with an empty profile and the type of its role).
    // With updateAcceptSequence the sequence is recorded at once; the live and transcript roads
    // pass false and let handleOnlineEventsForMessageEvent record it once the event is applied.
    // Null when the body gives no event. handleConsumerMessages is not read.
    ServiceEvent acceptEventDistribution(const ServiceEventBody& body, const std::optional<std::string>& senderID,
                                         const Conversation& conversation, ServiceDistributionType distributionType,
                                         std::optional<bool> handleConsumerMessages, bool updateAcceptSequence);
    // Records the event's sequence as received in its conversation and schedules the save.
    void updateAcceptSequence(const ServiceEvent& event);
    // Applies one event by kind (accept status, chat state, content) and records its sequence
    // only when the event was applied or recognised as already stored: a refused event stays
    // missing so a later query can fetch it. Returns the newly stored message of a content event.
    Message handleOnlineEventsForMessageEvent(const ServiceEvent& event);
    // The end of a transcript answer applied without a completion: reports the agent's messages
    // (and asks for their ACCEPT) and the consumer's echoed ones.
    // accept false: the caller reports the ACCEPT itself.
    void contentMessagesReceived(const Messages& agentMessages, const Messages& consumerMessages, bool accept = true);
    // Asks for the ACCEPT of agent messages a transcript newly stored, in their order, and again
    // for the conversation's messages whose ACCEPT was asked before and never answered.
    void acceptReceived(const Conversation& conversation, const Messages& agentMessages);
    // Stored messages whose link preview is still loading, and preview items whose image is
    // still downloading (any letter case).
    Messages getLoadingLinkPreviewMessages();
    std::vector<std::shared_ptr<QVLinkPreviewEntity>> getLoadingLinkPreviewCustomItems();
    // The failure of the ACCEPT report of received agent messages: logged only.
    static void acceptStatusPublishFailed(const Error& error);

private:
    HandlerContext& context_;
    ContentEvents& contentEvents_;
    StatusEvents& statusEvents_;
    EventPublisher& publisher_;
};

}  // namespace orvanta
