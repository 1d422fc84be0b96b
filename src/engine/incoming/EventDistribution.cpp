/*
 * Takes received event bodies through two steps: acceptEventDistribution resolves the sender and
 * builds the event, then handleOnlineEventsForMessageEvent hands it to the status or content role
 * by kind. The second step records the sequence from the disposition it gets back, so a caller
 * using both passes false for updateAcceptSequence in the first. Batches of messages already
 * stored come in through contentMessagesReceived, which tells the delegate and then has
 * acceptReceived publish the ACCEPTs. Message status changes only in the callback of that publish,
 * for the messages it lists as answered.
 */
#include "engine/incoming/EventDistribution.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/HandlerContext.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/incoming/ContentEvents.h"
#include "engine/incoming/EventDisposition.h"
#include "engine/incoming/EventText.h"
#include "engine/incoming/StatusEvents.h"
#include "engine/publish/EventPublisher.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/CaseFolding.h"
#include "platform/store/Key.h"
#include "protocol/DebugText.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseOriginatorMetadata.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanta {

namespace {

using platform::store::key;
using Status = QVMessageEntity::MessageStatus;

// A sender the store does not know yet takes its type from the role the back end gives it.
QVUserEntity::UserType userTypeOfRole(const GeneralResponse::ContentEventBody& body) {
    // Agent is the fallback throughout: for missing metadata, a missing role and a role not listed
    // here. Letter case does not matter, so "CONSUMER" gives Consumer, while "bot" gives Agent.
    if (!body.originatorMetadata || !body.originatorMetadata->role) return QVUserEntity::UserType::Agent;
    const auto role = platform::foundation::CaseFolding::lowercased(*body.originatorMetadata->role);
    if (role == "consumer") return QVUserEntity::UserType::Consumer;
    if (role == "agent") return QVUserEntity::UserType::Agent;
    if (role == "controller") return QVUserEntity::UserType::Controller;
    if (role == "reader") return QVUserEntity::UserType::Reader;
    if (role == "manager") return QVUserEntity::UserType::Manager;
    return QVUserEntity::UserType::Agent;
}

}  // namespace

// MARK: - Distribution and sequences

EventDistribution::ServiceEvent EventDistribution::acceptEventDistribution(
    const ServiceEventBody& body, const std::optional<std::string>& senderID, const Conversation& conversation,
    ServiceDistributionType distributionType, std::optional<bool>, bool updateAcceptSequence) {
    ServiceEvent event;
    // Without a sender id no user is looked up or created, and the event is built as REALTIME with
    // a null sender, whatever distributionType the caller passed.
    if (!senderID) {
        event = MessagingServiceEvent::fromData(body, conversation, ServiceDistributionType::REALTIME, nullptr);
    } else {
        auto& users = UserManager::instance();
        const std::string brandID = EventText::brandUid(conversation);
        auto sender = users.getUserFromDatabase(*senderID);
        if (sender) {
            users.refreshUserProfile(brandID, sender);
        } else {
            const auto type = body ? userTypeOfRole(*body) : QVUserEntity::UserType::Agent;
            // The default user exists before the event is built, so the event can point at it at
            // once. The profile fetch gets no callbacks and nothing below depends on its outcome.
            // If no default user comes back, the fetch is skipped and the event is built with a
            // null sender.
            sender = users.getDefaultUserFromDB(*senderID, type);
            if (sender) users.fetchUser(brandID, sender->uid(), sender->isMe(), nullptr, nullptr);
        }
        event = MessagingServiceEvent::fromData(body, conversation, distributionType, sender);
    }
    // The parameter hides the method of the same name, hence the explicit this. The event may be
    // null here; the method checks for that.
    if (updateAcceptSequence) this->updateAcceptSequence(event);
    return event;
}

void EventDistribution::updateAcceptSequence(const ServiceEvent& event) {
    // An event without a conversation or a sequence has nothing to record, so it is passed over
    // without a log line.
    if (!event || !event->conversation || !event->sequence) return;
    const auto& conversation = event->conversation;
    QVLOG_DEBUG("Trying to accept Sequence " + std::to_string(*event->sequence) + " in " +
                DebugText::optional(conversation->uid()));
    conversation->acceptSequence(*event->sequence);
    ManagedObjectAdditions::saveContext(conversation);
}

EventDistribution::Message EventDistribution::handleOnlineEventsForMessageEvent(const ServiceEvent& event) {
    if (!event) return nullptr;
    using Kind = MessagingServiceEvent::MessagingServiceEventType;
    // Starting from refused means the sequence is recorded only when a role reports otherwise.
    // Example: if the event with sequence 7 is refused and 8 is applied, only 8 is recorded and 7
    // stays open.
    EventDisposition disposition = EventDisposition::refused;
    Message created;
    switch (event->messagingServiceEventType) {
        case Kind::AcceptStatusEvent: disposition = statusEvents_.applyAcceptStatusEvent(event); break;
        case Kind::ChatStateEvent: disposition = statusEvents_.applyChatStateEvent(event); break;
        case Kind::ContentEvent:
        case Kind::StructuredContentEvent: {
            auto outcome = contentEvents_.applyContentEvent(event);
            disposition = outcome.disposition;
            created = std::move(outcome.message);
            break;
        }
    }
    // A refused event is not counted as received: the gap it leaves lets it be fetched again.
    if (disposition != EventDisposition::refused) updateAcceptSequence(event);
    // Null does not mean refused: status events and content that was already stored also give
    // null, though their sequence has been recorded.
    return created;
}

void EventDistribution::contentMessagesReceived(const Messages& agentMessages, const Messages& consumerMessages,
                                                bool accept) {
    // One conversation serves the whole call, taken from the first agent message or, failing that,
    // the first consumer message. Callers must therefore not mix conversations in one batch.
    Conversation conversation;
    if (!agentMessages.empty() && agentMessages.front()) {
        conversation = agentMessages.front()->ownerConversation();
    } else if (!consumerMessages.empty() && consumerMessages.front()) {
        conversation = consumerMessages.front()->ownerConversation();
    }
    if (agentMessages.empty() && consumerMessages.empty()) {
        QVLOG_TRACE("Can't find conversation for agentMessages: [], consumerMessages: []");
        return;
    }
    if (!agentMessages.empty()) {
        // The delegate hears of the messages before their ACCEPT is requested, and the request
        // goes out even when there is no delegate.
        if (auto receiver = context_.currentDelegate()) receiver->didReceive(agentMessages, conversation);
        if (accept) acceptReceived(conversation, agentMessages);
    }
    if (!consumerMessages.empty()) {
        if (auto receiver = context_.currentDelegate()) receiver->didSend(consumerMessages, conversation);
    }
}

void EventDistribution::acceptReceived(const Conversation& conversation, const Messages& agentMessages) {
    // ACCEPTs asked before and not answered (the host ended, the back end failed) go first.
    Messages received;
    // The older messages are read only from a conversation that is still valid; otherwise just the
    // new ones are reported.
    if (conversation && ManagedObjectAdditions::isValid(*conversation)) {
        received = conversation->messagesAwaitingAccept();
    }
    for (const auto& message : agentMessages) {
        // Messages are compared by pointer, so one that is both awaiting and new is sent once, in
        // its earlier place. Awaiting [m1, m2] with new [m2, m3] gives [m1, m2, m3].
        if (std::find(received.begin(), received.end(), message) == received.end()) received.push_back(message);
    }
    if (received.empty()) return;
    // Only the messages whose ACCEPT the back end answered are accepted: one taken out of the
    // report, or refused, keeps its status (and its ACCEPT owed, when it still is).
    publisher_.updateMessagePublishStatus(
        conversation, received, std::nullopt, MessagePublishStatus::Accepted,
        [](const EventPublisher::ReportOutcome& outcome) {
            if (outcome.unanswered.empty()) {
                QVLOG_DEBUG("updateMessagePublishStatus completed");
            } else {
                acceptStatusPublishFailed(outcome.error.value_or(makeMessagingError(QVMessagingSDKErrorCode::general)));
            }
            // This runs after a partial failure too: with m1 answered and m2 not, the error is
            // logged, m1 moves to accepted and is saved, and m2 is left untouched.
            for (const auto& message : outcome.answered) {
                moveStatusForward(*message, Status::accepted);
                ManagedObjectAdditions::saveContext(message);
            }
        });
}

EventDistribution::Messages EventDistribution::getLoadingLinkPreviewMessages() {
    return DataManager::instance().queryEntities<QVMessageEntity>(
        key(QVMessageEntity::Keys::linkPreviewState)
            .equalsIgnoringCase(std::string(rawValue(QVMessageEntity::LinkPreviewState::loading))));
}

std::vector<std::shared_ptr<QVLinkPreviewEntity>> EventDistribution::getLoadingLinkPreviewCustomItems() {
    return DataManager::instance().queryEntities<QVLinkPreviewEntity>(
        key("imageState").equalsIgnoringCase(std::string(rawValue(QVLinkPreviewEntity::ImageState::downloading))));
}

// Changes no message. The ones that failed are simply absent from the answered list that the
// callback goes through.
void EventDistribution::acceptStatusPublishFailed(const Error& error) {
    QVLOG_TRACE("updateMessagePublishStatus failed: " + describeError(error));
}

}  // namespace orvanta
