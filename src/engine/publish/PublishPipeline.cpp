#include "engine/publish/PublishPipeline.h"

#include "engine/conversations/ConversationCreation.h"
#include "engine/handler/HandlerContext.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/publish/EventPublisher.h"
#include "engine/publish/MessageFailures.h"
#include "engine/publish/PublishOutcomes.h"
#include "foundation/settings/CoreSettings.h"
#include "files/QVFileManager.h"
#include "foundation/constants/ContentType.h"
#include "foundation/constants/Fields.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/store/Key.h"
#include "platform/net/UrlError.h"
#include "protocol/responses/PublishEvent.h"
#include "session/http/HttpRequestRunner.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using MessageType = QVMessageEntity::MessageType;
using EventType = MessagingServiceEvent::MessagingServiceEventType;

// The lane of a conversation's content events: the conversation's own.
std::string laneOf(const std::shared_ptr<QVConversationEntity>& conversation) { return conversation->handlerId(); }

// The library's own stop before the event could leave: no answer, and no refusal either.
platform::foundation::Error stoppedBeforeSending() {
    return platform::net::UrlError::make(platform::net::UrlError::Cancelled, "cancelled");
}

}  // namespace

// MARK: - Send entries

void PublishPipeline::publishMessage(const Conversation& conversation, const Message& message,
                                     const std::string& userID, Completion completion, Failure failure) {
    if (!conversation || !message) return;
    const auto type = QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string()));

    if (type == MessageType::userPhoto) {
        const auto file = message->file();
        if (!file || !file->hasState(QVFileEntity::FileState::Synced)) {
            // The upload flow sends the message again once its file is up; here the caller
            // only learns how the upload ended.
            auto onUploaded = [completion] {
                QVLOG_DEBUG("Finished uploading pending image");
                if (completion) completion();
            };
            auto onFailed = [message, failure](const Error& error) {
                QVLOG_DEBUG("Failed uploading pending image with error: " + describeError(error));
                message->setStatus(QVMessageEntity::MessageStatus::error);
                ManagedObjectAdditions::saveContext(message);
                if (failure) failure(error);
            };
            if (auto manager = context_.manager()) {
                manager->uploadFileFromDisk(message, conversation, std::move(onUploaded), std::move(onFailed));
            } else {
                // Without the manager there is no upload flow to hand the photo to.
                QVLOG_ERROR("publishMessage: no conversation manager for the photo's upload");
                onFailed(makeMessagingError(QVMessagingSDKErrorCode::general));
            }
            return;
        }
    }

    if (!conversation->uid()) {
        // Also while the conversation's creation is already asked for: the message then goes out
        // with the others of its pending pass, and this attempt ends with that send.
        outcomes_.waitForConversation(message, std::move(completion), std::move(failure));
        creation_.requestConversationFromZEM(
            conversation, [this, conversation] { outcomes_.conversationCreated(conversation); },
            [this, conversation, message](const Error& error) {
                outcomes_.conversationCreationFailed(
                    error, conversation, message, [this, message](const Error& e) { outcomes_.settleCreationWaiter(message, &e); });
            });
        return;
    }

    if (!message->isUserMessage()) return;

    if (type != MessageType::userPhoto) {
        handleMessage(conversation, message, userID, std::nullopt, std::move(completion), std::move(failure));
        return;
    }

    QVFileManager::instance().getBase64ThumbnailString(
        message->file(),
        [this, conversation, message, userID, completion, failure](const std::string& preview) {
            handleMessage(conversation, message, userID, preview, completion, failure);
        },
        [failure](const Error& error) {
            if (failure) failure(error);
        });
}

void PublishPipeline::sendMessageIfPossible(const Conversation& conversation, const Message& message,
                                            std::function<void(const Message&)> completion, Failure failure) {
    if (!context_.qvModel) {
        // Not wired to a session: there is no consumer to publish for, and nothing would send the
        // message later. It fails where the host sees it rather than reading "sending" for good.
        QVLOG_ERROR("sendMessageIfPossible: no session model");
        failures_.markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }
    publishMessage(
        conversation, message, context_.localUserID(),
        [message, completion] {
            if (completion) completion(message);
        },
        std::move(failure));
}

// MARK: - The send step

void PublishPipeline::handleMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                                    const std::optional<std::string>& preview, Completion completion, Failure failure) {
    if (!conversation || !message || !conversation->uid()) return;
    QVLOG_TRACE("handleMessage for message: " + message->description());

    if (failures_.reachedSendingMessageTimeout(message)) {
        QVLOG_ERROR("Could not send a message - sending timeout of (" +
                    std::to_string(CoreSettings::shared().sendingMessageTimeoutInMinutes) +
                    " minutes reached. Message: " + message->description());
        failures_.markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::timeout));
        return;
    }

    const auto type = QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string()));
    std::optional<std::string> contentType = message->contentType();
    std::optional<nlohmann::json> content;
    if (type == MessageType::userPhoto) {
        if (isValidUserPhotoMessage(message, preview)) {
            const auto file = message->file();
            content = nlohmann::json{{Fields::CAPTION, message->content()},
                                     {Fields::RELATIVE_PATH, file->stovraRelativePath().value_or(std::string())},
                                     {Fields::FILE_TYPE, file->fileExtension().value_or(std::string())},
                                     {Fields::PREVIEW_BASE_64, *preview}};
        }
    } else if (type == MessageType::userMasked) {
        content = message->maskedTextToSend();
        if (!content) {
            // Masked on the device only by a process that has ended: the text to send is gone.
            QVLOG_ERROR("Could not send a masked message whose text to send is gone. Message: " + message->description());
            failures_.markMessageAsError(conversation, message);
            if (failure) failure(maskedMessageResendFailure());
            return;
        }
    } else if (const auto form = message->form(); type == MessageType::user && form && form->submissionID()) {
        content = nlohmann::json{{Fields::SUBMISSION_ID, *form->submissionID()},
                                 {Fields::INVITATION_ID, form->invitationID()}};
        contentType = std::string(rawValue(ContentType::formSubmission));
    } else {
        content = message->content();
    }

    if (!content) {
        // Nothing to send will never change by waiting: the message fails now.
        QVLOG_ERROR("Could not send a message without content. Message: " + message->description());
        failures_.markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }

    auto event = publisher_.createMessageContentEvent(message, *content, preview, contentType);
    if (!EventPublisher::isPublishableEvent(event)) {
        // Content of no kind the envelope carries (neither a text nor an object).
        QVLOG_ERROR("Could not send a message whose content cannot be published. Message: " + message->description());
        failures_.markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }
    if (!context_.socket) {
        // No session to send through: as any send that cannot go, the message fails visibly.
        QVLOG_ERROR("handleMessage: no transport, message fails: " + message->description());
        failures_.markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }

    // A message already on its way is not handed over again by a pending-message pass: it is in
    // this set until its outcome.
    const bool tracked = context_.pendingMessageInSendingProcess.insert(message).second;
    const auto release = [this, message, tracked] {
        if (tracked) context_.pendingMessageInSendingProcess.erase(message);
    };
    // The conversation's events leave in the order their messages were made, one at a time.
    const auto lane = laneOf(conversation);
    auto publish = [this, lane, conversation, message, event = std::move(event), userID, completion, failure,
                    release](ContentPublishQueue::Ended ended) mutable {
        if (!ManagedObjectAdditions::isValid(*message) || !ManagedObjectAdditions::isValid(*conversation)) {
            // Forgotten while it waited (a reset): it belonged to a consumer that is gone.
            release();
            ended();
            return;
        }
        if (!context_.socket || !conversation->uid() || !HttpRequestRunner::shared().isOpen()) {
            // The library stopped, or the session went, while it waited: it stays pending for the
            // next session or start, which publishes it with the same event id.
            release();
            ended();
            outcomes_.publishFailed(stoppedBeforeSending(), conversation, message, failure);
            return;
        }
        onTheWire_.insert(message);
        publisher_.publishMessagingEvent(
            conversation, EventType::ContentEvent, std::move(event), std::nullopt, userID,
            // Answered or given up: the next leaves at once, while this outcome is stored.
            [this, conversation, message, completion, failure, release, ended](const PublishEvent& answer) {
                onTheWire_.erase(message);
                release();
                ended();
                outcomes_.publishSucceeded(answer, conversation, message, completion, failure);
            },
            [this, lane, conversation, message, failure, release, ended](const Error& error) {
                onTheWire_.erase(message);
                release();
                // A back end silent for a whole time-out: the texts waiting behind this one have
                // waited as long, and each would wait as long again. They are given up with it.
                std::vector<ContentPublishQueue::GiveUp> waiting;
                if (error.domain() == platform::net::UrlError::Domain && error.code() == platform::net::UrlError::TimedOut)
                    waiting = queue_.takeWaiting(lane);
                ended();
                outcomes_.publishFailed(error, conversation, message, failure);
                for (const auto& giveUp : waiting) giveUp();
            });
    };
    auto giveUp = [this, conversation, message, failure, release] {
        release();
        if (!ManagedObjectAdditions::isValid(*message) || !ManagedObjectAdditions::isValid(*conversation)) return;
        outcomes_.publishFailed(platform::net::UrlError::make(platform::net::UrlError::TimedOut, "timed out"),
                                conversation, message, failure);
    };
    queue_.enqueue(lane, std::move(publish), std::move(giveUp));
}

void PublishPipeline::giveUpUnsent() {
    // The lanes first, each in the order written, as behind a back end that never answered.
    for (const auto& giveUp : queue_.takeAllWaiting()) giveUp();
    const auto notSent = makeMessagingError(QVMessagingSDKErrorCode::messageSentError);
    // Pending is the consumer's texts' "sending" (created is a local notice's).
    const auto sending = DataManager::instance().queryEntities<QVMessageEntity>(
        platform::store::key("statusRaw") == std::string(rawValue(QVMessageEntity::MessageStatus::pending)));
    for (const auto& message : sending) {
        if (!message->isUserMessage() || onTheWire_.count(message) != 0) continue;
        QVLOG_INFO("Message given up as the consumer is forgotten: " + message->description());
        context_.pendingMessageInSendingProcess.erase(message);
        failures_.markMessageAsError(message->ownerConversation(), message);
        outcomes_.settleCreationWaiter(message, &notSent);
    }
}

void PublishPipeline::afterContentOf(const Conversation& conversation, std::function<void()> then) {
    if (!conversation) {
        then();
        return;
    }
    // Given up with the texts before it, it still goes: the click happened whatever became of them.
    queue_.enqueue(
        laneOf(conversation),
        [then](ContentPublishQueue::Ended ended) {
            then();
            ended();
        },
        then);
}

bool PublishPipeline::isValidUserPhotoMessage(const Message& message, const std::optional<std::string>& preview) {
    const auto file = message ? message->file() : nullptr;
    if (!file) {
        QVLOG_WARNING("Can't send photo message without a file");
        return false;
    }
    if (!file->stovraRelativePath()) {
        QVLOG_WARNING("Can't send photo message without relative path");
        return false;
    }
    if (!file->fileExtension()) {
        QVLOG_WARNING("Can't send photo message without file extension");
        return false;
    }
    if (!preview) {
        QVLOG_WARNING("Can't send photo message without a thumbnail");
        return false;
    }
    return true;
}

}  // namespace orvanta
