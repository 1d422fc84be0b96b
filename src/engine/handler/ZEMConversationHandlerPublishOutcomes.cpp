// What a publish ends in: the back end's answer or the transport's failure, error marking, the
// answer to a new-conversation request, urgency, and the failure of an acknowledgement.

#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/RequestConversation.h"

namespace orvanta {

namespace {

using MessageStatus = QVMessageEntity::MessageStatus;

// Marks the uid of a message whose send failed. No sequence is decimal text after it, so such
// a uid is never read as a sequence or a local notice, and never equals a received message's.
constexpr const char* kFailedUidMarker = "failed-";

// A uid that belongs to this failed message alone: the handler id, the delimiter, the marker
// and the message's event id (a fresh UUID when it never had one). A message that failed before
// keeps its uid.
void giveFailedUid(const std::shared_ptr<QVConversationEntity>& owner, QVMessageEntity& message) {
    const std::string prefix = (owner ? owner->handlerId() : std::string()) +
                               std::string(QVMessageEntity::Constants::DELIMITER) + kFailedUidMarker;
    if (const auto uid = message.uid(); uid && uid->rfind(prefix, 0) == 0) return;
    message.setUid(prefix + message.eventId().value_or(platform::foundation::UUID().uuidString()));
}

std::string printedOptional(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : std::string("nil");
}

}  // namespace

// MARK: - Publish outcome of a content event

void ZEMConversationHandler::publishSucceeded(const PublishEvent& answer, const Conversation& conversation,
                                              const Message& message, const Completion& completion,
                                              const Failure& failure) {
    QVLOG_TRACE("MessagingEvent Published");
    if (!answer.body || !answer.body->sequence) {
        // Still pending and sent again later: the masked text it must send stays with it.
        const auto error = makeMessagingError(QVMessagingSDKErrorCode::general);
        QVLOG_TRACE(describeError(error));
        if (failure) failure(error);
        return;
    }
    message->maskedContent.reset();
    message->setSequence(*answer.body->sequence);
    // An accept or read report that overtook this answer stays.
    moveStatusForward(*message, MessageStatus::distributed);
    ManagedObjectAdditions::saveContext(message);
    if (auto receiver = currentDelegate()) receiver->messagesStatusDidChange(conversation, {message});
    if (completion) completion();
}

void ZEMConversationHandler::publishFailed(const Error& error, const Conversation& conversation, const Message& message,
                                           const Failure& failure) {
    if (error.code() == static_cast<long>(QVMessagingSDKErrorCode::timeout)) {
        if (!reachedSendingMessageTimeout(message)) {
            QVLOG_INFO("Failed to send message: " + message->description() + ", error: " + describeError(error) +
                       ", message status stayed: " + std::string(QVMessageEntity::caseName(message->status())));
            if (failure) failure(error);
            return;
        }
        QVLOG_INFO("Failed to send message: " + message->description() + ", error: " + describeError(error) +
                   ". Sending message timeout of (" +
                   std::to_string(CoreSettings::shared().sendingMessageTimeoutInMinutes) + " minutes reached");
    }
    QVLOG_ERROR("message publish error! " + describeError(error) + " for message: " + message->description());
    markMessageAsError(conversation, message);
    if (failure) failure(error);
}

// MARK: - Error marking

void ZEMConversationHandler::markMessageAsError(const Conversation& conversation, const Message& message) {
    if (!message) return;
    QVLOG_TRACE("markMessageAsError - content = <" + std::to_string(message->content().size()) +
                " chars>, uid = " + printedOptional(message->uid()));
    // The masked text stays with the message: a resend must send the same masked text.
    message->setStatus(MessageStatus::error);
    if (message->status() == MessageStatus::error) giveFailedUid(message->ownerConversation(), *message);
    updateMessageTimestampIfNeeded(message);
    ManagedObjectAdditions::saveContext(message);
    if (auto receiver = currentDelegate()) receiver->messagesStatusDidChange(conversation, {message});
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::SDK_ERROR, makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
}

void ZEMConversationHandler::updateMessageTimestampIfNeeded(const Message& message) {
    if (!message || message->status() != MessageStatus::error) return;
    const auto conversation = message->ownerConversation();
    if (!conversation || conversation->stateRaw() != std::string("CLOSE")) return;
    const auto lastMessageDate = conversation->lastMessageDate();
    const auto timestamp = message->timestamp();
    if (!lastMessageDate || !timestamp || *timestamp < *lastMessageDate) return;
    const auto moved = lastMessageDate->addingTimeInterval(-1.0);
    QVLOG_TRACE("Message.timestamp: " + std::to_string(timestamp->timeIntervalSince1970()) + " (" +
                std::to_string(timestamp->timeIntervalSince1970()) + "), conversation.lastMessageDate: Optional(" +
                std::to_string(lastMessageDate->timeIntervalSince1970()) + ") (" +
                std::to_string(lastMessageDate->timeIntervalSince1970()) + ". Updating message timestamp to: " +
                std::to_string(moved.timeIntervalSince1970()) + ")");
    message->setTimestamp(moved);
}

// MARK: - Conversation creation for a message

// The conversation's messages that waited for its creation are not on their way: they may be
// handed over again. Messages of other conversations that are on their way stay in the set, or
// a pending pass could publish them a second time.
void ZEMConversationHandler::releaseMessagesWaitingForCreation(const Messages& waiting) {
    for (const auto& message : waiting) pendingMessageInSendingProcess.erase(message);
}

void ZEMConversationHandler::settleCreationWaiter(const Message& message, const Error* error) {
    const auto found = messagesWaitingForConversation_.find(message);
    if (found == messagesWaitingForConversation_.end()) return;
    const CreationWaiter waiter = std::move(found->second);
    messagesWaitingForConversation_.erase(found);
    if (error) {
        if (waiter.failure) waiter.failure(*error);
    } else if (waiter.completion) {
        waiter.completion();
    }
}

void ZEMConversationHandler::conversationCreated(const Conversation& conversation) {
    conversationsPendingInitialization.erase(conversation->handlerId());
    QVLOG_TRACE("initializeConversationOnZEM succedded");
    releaseMessagesWaitingForCreation(conversation->conversationMessages());
    sendPendingMessages(conversation);
}

void ZEMConversationHandler::conversationCreationFailed(const Error& error, const Conversation& conversation,
                                                        const Message& message, const Failure& failure) {
    conversationsPendingInitialization.erase(conversation->handlerId());
    // Their attempts end with this request: moved messages must be published in the open
    // conversation, and the others can be tried again by the next pending pass.
    const Messages waiting = conversation->conversationMessages();
    releaseMessagesWaitingForCreation(waiting);
    pendingMessageInSendingProcess.erase(message);
    QVLOG_TRACE("initializeConversationOnZEM failed");
    QVLOG_ERROR("initializeConversationOnZEM error! " + describeError(error) + " for message: " +
                message->description());

    const auto brand = conversation->ownerBrand();
    Conversation open;
    if (brand && !brand->uid().empty()) {
        BrandQuery query(brand->uid());
        open = query.getOpenConversation();
    }
    if (open && open != conversation) {
        QVLOG_INFO("Failed to request new conversation because there is already an open converation");
        QVLOG_INFO("Moving the pending message to the open conversation: " + open->description());
        for (const auto& moved : waiting) moved->setOwnerConversation(open);
        message->setOwnerConversation(open);
        ManagedObjectAdditions::saveContext(message);
        sendPendingMessages(open);
        QVLOG_DEBUG("Clearing PENDING conversation from database");
        ConversationDataManager::instance().clearConversationFromDB(conversation);
        return;
    }

    message->setStatus(MessageStatus::error);
    if (message->status() == MessageStatus::error) giveFailedUid(message->ownerConversation(), *message);
    ManagedObjectAdditions::saveContext(message);
    if (auto receiver = currentDelegate()) receiver->messagesStatusDidChange(conversation, {message});
    if (failure) failure(error);
    // The others that waited for this conversation end their attempts with the same refusal; a
    // later pending pass is an attempt of its own.
    for (const auto& other : waiting) settleCreationWaiter(other, &error);
}

// MARK: - New-conversation answer, urgency, acknowledgements

void ZEMConversationHandler::handleRequestNewConversationResponse(const RequestConversation& requestConversationResponse,
                                                                  const Conversation& conversation,
                                                                  Completion completion, Failure failure) {
    const auto& body = requestConversationResponse.body;
    if (body && body->conversationID) {
        conversation->setUid(*body->conversationID);
        conversation->setStateRaw(std::string("OPEN"));
        ManagedObjectAdditions::saveContext(conversation);
        if (completion) completion();
        if (auto receiver = currentDelegate()) receiver->conversationInitializedOnZEM(conversation);
        return;
    }
    QVLOG_DEBUG("Init conversation failed - can't parse conversationID for response body: " +
                std::string(body ? "Optional(Body(conversationID: nil))" : "nil"));
    if (failure) failure(Utils::createError("ZEMManager", 402, "Cannot parse conversation id: " + printedOptional(std::nullopt)));
}

bool ZEMConversationHandler::requestUrgentResponse(const Conversation& conversation, bool urgent) {
    if (!conversation || !conversation->uid()) {
        QVLOG_ERROR("Conversation ID is nil!");
        return false;
    }
    QVLOG_TRACE(urgent ? "Requesting Urgent response" : "Dismiss Urgent Response");
    sendUrgentRequest(conversation, urgent);
    return true;
}

void ZEMConversationHandler::acceptStatusPublishFailed(const Error& error) {
    QVLOG_TRACE("updateMessagePublishStatus failed: " + describeError(error));
}

}  // namespace orvanta
