/*
 * Handles one live notification from its body to the delegate. The dialog id is resolved to a
 * stored conversation, EventDistribution builds the event and applies it, and only a newly stored
 * message goes further. A message from the remote side or a controller has its ACCEPT published
 * and is reported from the callback; the user's own message is reported as sent straight away. The
 * only state kept between calls is a weak reference to the last conversation found.
 */
#include "engine/incoming/OnlineEvents.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/HandlerContext.h"
#include "engine/incoming/EventDistribution.h"
#include "engine/publish/EventPublisher.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/notifications/OnlineEventDistribution.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

// A missing event and an event without a type look the same in the log.
std::string eventKind(const GeneralResponse::ContentEventBody& body) {
    if (!body.event) return "nil";
    return body.event->type ? "Optional(" + *body.event->type + ")" : std::string("nil");
}

}  // namespace

void OnlineEvents::reportReceived(const Message& message, const Conversation& conversation) {
    if (auto receiver = context_.currentDelegate()) receiver->didReceive({message}, conversation);
}

void OnlineEvents::reportSent(const Message& message, const Conversation& conversation) {
    if (auto receiver = context_.currentDelegate()) receiver->didSend({message}, conversation);
}

OnlineEvents::Conversation OnlineEvents::conversationOfDialog(const std::string& dialogId) {
    // Events of one dialog come in runs: the conversation loaded for the last one serves while
    // it is stored under that uid.
    if (auto last = lastConversation_.lock();
        last && !last->isDeleted() && last->managedObjectContext() && !last->isInserted() && last->uid() == dialogId) {
        // The weak reference does not keep the conversation alive. An entity that was deleted, has
        // lost its context or is inserted but not yet saved is not reused, and the store is
        // queried instead.
        return last;
    }
    auto found = DataManager::instance().queryEntity<QVConversationEntity>(DataManager::uidPredicate(dialogId));
    // A failed lookup clears the remembered conversation, so the next event queries the store
    // again.
    lastConversation_ = found;
    return found;
}

OnlineEvents::Message OnlineEvents::onlineEventDistributionReceived(
    const OnlineEventDistribution& notification) {
    const auto& body = notification.body;
    // A body that could not be read was logged where it was refused.
    if (!body) return nullptr;
    if (!body->dialogId) {
        DroppedMember::log("a received event", "dialogId", DroppedMember::missing);
        return nullptr;
    }
    const auto conversation = conversationOfDialog(*body->dialogId);
    if (!conversation) {
        DroppedMember::log("a received event", "dialogId", DroppedMember::unknownConversation);
        return nullptr;
    }

    // The sequence is recorded by handleOnlineEventsForMessageEvent, once the event is applied.
    const auto event = distribution_.acceptEventDistribution(body, body->originatorId, conversation,
                                               MessagingServiceEvent::NotificationDistributionType::REALTIME, std::nullopt, false);
    if (!event) {
        QVLOG_TRACE("acceptEventDistribution failed");
        return nullptr;
    }
    QVLOG_TRACE("acceptEventDistribution completed:\n\n" + MessagingServiceEvent::bodyDescription(*body) +
                ", event type: " + eventKind(*body));

    // Applying comes before any report, so the delegate is never told of a refused event. Content
    // that only updated a stored message gives null here and ends below, with no report and no
    // second ACCEPT.
    const auto message = distribution_.handleOnlineEventsForMessageEvent(event);
    using Kind = MessagingServiceEvent::MessagingServiceEventType;
    if (event->messagingServiceEventType == Kind::AcceptStatusEvent ||
        event->messagingServiceEventType == Kind::ChatStateEvent || !message) {
        return nullptr;
    }

    QVLOG_TRACE("acceptEventDistribution\nMessage: " + message->uid().value_or("nil") + ", <" +
                std::to_string(message->content().size()) + " bytes>\nSequence: " +
                (message->sequence() ? std::to_string(*message->sequence()) : std::string("nil")));

    // Stays null for the user's own message, which is reported below but not returned.
    Message result;
    if (message->isRemoteMessage() || message->isControllerMessage()) {
        result = message;
        publisher_.updateMessagePublishStatus(
            conversation, {message}, std::nullopt, MessagePublishStatus::Accepted,
            [this, message, conversation] {
                QVLOG_DEBUG("updateMessagePublishStatus completed");
                // The status is moved and saved before the report, so the delegate sees the
                // message as it stands after the ACCEPT.
                moveStatusForward(*message, QVMessageEntity::MessageStatus::accepted);
                ManagedObjectAdditions::saveContext(message);
                reportReceived(message, conversation);
            },
            [this, message, conversation](const Error& error) {
                QVLOG_TRACE("updateMessagePublishStatus failed: " + error.localizedDescription());
                // A failed ACCEPT does not hold the message back: it is still reported, with its
                // status unchanged by this callback.
                reportReceived(message, conversation);
            });
    } else if (message->isUserMessage()) {
        reportSent(message, conversation);
    }

    // Left on the event to report a file message once it is handed over as ready. It only informs
    // the delegate and publishes no further ACCEPT; a null message means there is nothing to
    // report.
    event->fileMessageCompletion = [this, conversation](const Message& ready) {
        if (!ready) return;
        if (ready->isRemoteMessage()) {
            reportReceived(ready, conversation);
        } else if (ready->isUserMessage()) {
            reportSent(ready, conversation);
        }
    };
    return result;
}

}  // namespace orvanta
