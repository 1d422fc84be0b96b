// The live entry: one event that arrives on the message stream for a stored conversation.

#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using Message = ZEMConversationHandler::Message;
using Conversation = ZEMConversationHandler::Conversation;

// Reports one message to the delegate of the (never released) handler, when it is alive.
void reportReceived(const Message& message, const Conversation& conversation) {
    if (auto receiver = ZEMConversationHandler::instance().currentDelegate()) {
        receiver->didReceive({message}, conversation);
    }
}

void reportSent(const Message& message, const Conversation& conversation) {
    if (auto receiver = ZEMConversationHandler::instance().currentDelegate()) receiver->didSend({message}, conversation);
}

// Used for the trace line alone. A body without an event and an event without a type both give
// "nil", while a type text X gives "Optional(X)".
std::string eventKind(const GeneralResponse::ContentEventBody& body) {
    if (!body.event) return "nil";
    return body.event->type ? "Optional(" + *body.event->type + ")" : std::string("nil");
}

}  // namespace

// Returns the message for remote and controller messages only. A message of the local user goes to
// didSend, yet the caller still gets null. Null also stands for a missing body or dialog id, a
// conversation that is not stored, a rejected event, and accept-status or chat-state events.
ZEMConversationHandler::Message ZEMConversationHandler::onlineEventDistributionReceived(
    const OnlineEventDistribution& notification) {
    const auto& body = notification.body;
    if (!body || !body->dialogId) return nullptr;
    const auto conversation =
        DataManager::instance().queryEntity<QVConversationEntity>(DataManager::uidPredicate(*body->dialogId));
    // An event for an unknown dialog is dropped at this point; no conversation is created from it.
    if (!conversation) return nullptr;

    // The sequence is recorded by handleOnlineEventsForMessageEvent, once the event is applied.
    const auto event = acceptEventDistribution(body, body->originatorId, conversation,
                                               ServiceDistributionType::REALTIME, std::nullopt, false);
    if (!event) {
        QVLOG_TRACE("acceptEventDistribution failed");
        return nullptr;
    }
    QVLOG_TRACE("acceptEventDistribution completed:\n\n" + MessagingServiceEvent::bodyDescription(*body) +
                ", event type: " + eventKind(*body));

    // Runs before the kind is checked, so accept-status and chat-state events are applied too,
    // although they give the caller no message.
    const auto message = handleOnlineEventsForMessageEvent(event);
    using Kind = MessagingServiceEvent::MessagingServiceEventType;
    if (event->messagingServiceEventType == Kind::AcceptStatusEvent ||
        event->messagingServiceEventType == Kind::ChatStateEvent || !message) {
        return nullptr;
    }

    // Logs the size of the content and not its text, which keeps what the user wrote out of the
    // trace.
    QVLOG_TRACE("acceptEventDistribution\nMessage: " + message->uid().value_or("nil") + ", <" +
                std::to_string(message->content().size()) + " bytes>\nSequence: " +
                (message->sequence() ? std::to_string(*message->sequence()) : std::string("nil")));

    // Stays null unless the branch for remote and controller messages fills it.
    Message result;
    if (message->isRemoteMessage() || message->isControllerMessage()) {
        result = message;
        // Both callbacks hold the message and the conversation by value, so the two stay alive
        // until an answer comes. On success the status change and the save come before the report,
        // so the delegate is called after both. On failure the message is reported as well, but
        // its status is left as it was.
        updateMessagePublishStatus(
            conversation, {message}, std::nullopt, MessagePublishStatus::Accepted,
            [message, conversation] {
                QVLOG_DEBUG("updateMessagePublishStatus completed");
                moveStatusForward(*message, QVMessageEntity::MessageStatus::accepted);
                ManagedObjectAdditions::saveContext(message);
                reportReceived(message, conversation);
            },
            [message, conversation](const Error& error) {
                QVLOG_TRACE("updateMessagePublishStatus failed: " + error.localizedDescription());
                reportReceived(message, conversation);
            });
    } else if (message->isUserMessage()) {
        reportSent(message, conversation);
    }

    // Reports a message that is handed over later through the event. It captures the conversation
    // only, because the message comes in as the argument, and it has no effect on the returned
    // result. Controller messages are not reported here, unlike in the branch above.
    event->fileMessageCompletion = [conversation](const Message& ready) {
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
