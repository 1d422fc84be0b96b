#include "engine/publish/PublishOutcomes.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/HandlerContext.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/publish/MessageFailures.h"
#include "engine/publish/MessageSending.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "engine/publish/PublishRetry.h"
#include "protocol/responses/PublishEvent.h"

namespace orvanta {

namespace {

using MessageStatus = QVMessageEntity::MessageStatus;

}  // namespace

// MARK: - Publish outcome of a content event

void PublishOutcomes::publishSucceeded(const PublishEvent& answer, const Conversation& conversation,
                                       const Message& message, const Completion& completion, const Failure& failure) {
    QVLOG_TRACE("MessagingEvent Published");
    if (!answer.body || !answer.body->sequence) {
        // An answer that gives the event no usable place in the conversation is a failed publish:
        // left pending, nothing would send it again before the next start. It ends in error with
        // its mark, and the masked text a resend must send stays with it.
        const auto error = makeMessagingError(QVMessagingSDKErrorCode::general);
        QVLOG_TRACE(describeError(error));
        publishFailed(error, conversation, message, failure);
        return;
    }
    message->maskedContent.reset();
    message->setSequence(*answer.body->sequence);
    // An accept or read report that overtook this answer stays.
    moveStatusForward(*message, MessageStatus::distributed);
    ManagedObjectAdditions::saveContext(message);
    if (auto receiver = context_.currentDelegate()) receiver->messagesStatusDidChange(conversation, {message});
    if (completion) completion();
}

void PublishOutcomes::publishFailed(const Error& error, const Conversation& conversation, const Message& message,
                                    const Failure& failure, const std::optional<std::string>& brandID) {
    if (PublishRetry::isStopped(error)) {
        // The library stopped (its last object went) before an answer: nobody refused the text.
        // It stays pending, and a later session or start publishes it with the same event id.
        QVLOG_INFO("Publish of message: " + message->description() +
                   " ended by the library's stop; it stays pending for the next session");
        if (failure) failure(error);
        return;
    }
    if (error.code() == static_cast<long>(QVMessagingSDKErrorCode::timeout)) {
        if (!failures_.reachedSendingMessageTimeout(message)) {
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
    failures_.markMessageAsError(conversation, message, brandID);
    if (failure) failure(error);
}

// MARK: - Conversation creation for a message

void PublishOutcomes::waitForConversation(const Message& message, Completion completion, Failure failure) {
    messagesWaitingForConversation_[message].push_back({std::move(completion), std::move(failure)});
}

// The conversation's messages that waited for its creation are not on their way: they may be
// handed over again. Messages of other conversations that are on their way stay in the set, or
// a pending pass could publish them a second time.
void PublishOutcomes::releaseMessagesWaitingForCreation(const Messages& waiting) {
    for (const auto& message : waiting) context_.pendingMessageInSendingProcess.erase(message);
}

void PublishOutcomes::settleCreationWaiter(const Message& message, const Error* error) {
    const auto found = messagesWaitingForConversation_.find(message);
    if (found == messagesWaitingForConversation_.end()) return;
    const std::vector<CreationWaiter> waiters = std::move(found->second);
    messagesWaitingForConversation_.erase(found);
    for (const auto& waiter : waiters) {
        if (error) {
            if (waiter.failure) waiter.failure(*error);
        } else if (waiter.completion) {
            waiter.completion();
        }
    }
}

void PublishOutcomes::conversationCreated(const Conversation& conversation) {
    context_.conversationsPendingInitialization.erase(conversation->handlerId());
    QVLOG_TRACE("initializeConversationOnZEM succedded");
    releaseMessagesWaitingForCreation(conversation->conversationMessages());
    sendPendingMessages(conversation);
}

void PublishOutcomes::conversationCreationFailed(const Error& error, const Conversation& conversation,
                                                 const Message& message, const Failure& failure) {
    context_.conversationsPendingInitialization.erase(conversation->handlerId());
    // Their attempts end with this request: moved messages must be published in the open
    // conversation, and the others can be tried again by the next pending pass.
    const Messages waiting = conversation->conversationMessages();
    releaseMessagesWaitingForCreation(waiting);
    context_.pendingMessageInSendingProcess.erase(message);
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

    MessageFailures::markFailed(message);
    ManagedObjectAdditions::saveContext(message);
    if (auto receiver = context_.currentDelegate()) receiver->messagesStatusDidChange(conversation, {message});
    if (failure) failure(error);
    // The others that waited for this conversation end their attempts with the same refusal; a
    // later pending pass is an attempt of its own.
    for (const auto& other : waiting) settleCreationWaiter(other, &error);
}

// MARK: - Pending messages

void PublishOutcomes::sendPendingMessages(const Conversation& conversation) {
    if (!conversation) return;
    const std::string handlerId = conversation->handlerId();
    QVLOG_TRACE("sendPendingMessages for conversation handlerId: " + handlerId);
    // In the order they were written: the publish queue keeps that order on the wire.
    Messages pending;
    for (const auto& message : conversation->sortedMessages()) {
        if (message->status() == QVMessageEntity::MessageStatus::pending && message->isUserMessage()) {
            pending.push_back(message);
        }
    }
    QVLOG_TRACE("Number of pending messages for conversation handlerId: " + handlerId + ": " +
                std::to_string(pending.size()));
    if (!sending_) return;
    for (const auto& message : pending) {
        if (context_.pendingMessageInSendingProcess.count(message) != 0) continue;
        QVLOG_DEBUG("pendingMessagesToSend sending pending message: " + message->description());
        context_.pendingMessageInSendingProcess.insert(message);
        sending_->sendMessageIfPossible(
            conversation, message,
            [this, message](const Message&) {
                context_.pendingMessageInSendingProcess.erase(message);
                QVLOG_TRACE("sendMessageIfPossible succedded");
                settleCreationWaiter(message, nullptr);
            },
            [this, message](const Error& error) {
                context_.pendingMessageInSendingProcess.erase(message);
                QVLOG_TRACE("sendMessageIfPossible failed - " + error.localizedDescription());
                settleCreationWaiter(message, &error);
            });
    }
}

}  // namespace orvanta
