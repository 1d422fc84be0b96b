// The publish pipeline: from one outgoing message of the consumer to a content event on the
// wire, and the accept-status reports.

#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/settings/CoreSettings.h"
#include "files/QVFileManager.h"
#include "foundation/constants/ContentType.h"
#include "foundation/constants/Fields.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"
#include "protocol/responses/PublishEvent.h"
#include "session/model/QVModelProtocol.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/objects/ORVMessage.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using MessageType = QVMessageEntity::MessageType;
using EventType = MessagingServiceEvent::MessagingServiceEventType;

// An empty string stands both for a missing model and for a model without a local user, so a
// caller cannot tell the two apart.
std::string localUserID(const std::shared_ptr<QVModelProtocol>& model) {
    if (!model) return {};
    const auto user = model->localUser();
    return user ? user->uid() : std::string();
}

}  // namespace

// MARK: - Send entries

void ZEMConversationHandler::publishMessage(const Conversation& conversation, const Message& message,
                                            const std::string& userID, Completion completion, Failure failure) {
    // The checks below run in a fixed order: the photo's file, then the conversation's uid, then
    // the kind of message. Each one that is not met ends this call, and handleMessage is reached
    // only when all of them hold. Null arguments end it without calling either callback.
    if (!conversation || !message) return;
    const auto type = QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string()));

    if (type == MessageType::userPhoto) {
        const auto file = message->file();
        // A photo without a file entity takes the same path as one whose file is in any state
        // other than Synced. The check comes before the one for the conversation's uid, so a photo
        // that is not uploaded yet does not ask for a conversation here.
        if (!file || file->state() != std::string(rawValue(QVFileEntity::FileState::Synced))) {
            // The upload flow sends the message again once its file is up; here the caller
            // only learns how the upload ended.
            ZEMManager::instance().uploadFileFromDisk(
                message, conversation,
                [completion] {
                    QVLOG_DEBUG("Finished uploading pending image");
                    if (completion) completion();
                },
                [message, failure](const Error& error) {
                    QVLOG_DEBUG("Failed uploading pending image with error: " + describeError(error));
                    // The error status is set and saved before the callback runs, so a caller that
                    // reads the message in its failure handler finds the final status.
                    message->setStatus(QVMessageEntity::MessageStatus::error);
                    ManagedObjectAdditions::saveContext(message);
                    if (failure) failure(error);
                });
            return;
        }
    }

    if (!conversation->uid()) {
        // Also while the conversation's creation is already asked for: the message then goes out
        // with the others of its pending pass, and this attempt ends with that send.
        messagesWaitingForConversation_[message] = {std::move(completion), std::move(failure)};
        // The waiter is stored before the request is made, so its callbacks are in place even if
        // the answer arrives inside this call. They were moved into the map, which is why the
        // lambdas reach them through the message and not by capture. The error is passed on as a
        // pointer to the lambda's own parameter, so it is valid only during that call.
        requestConversationFromZEM(
            conversation, [this, conversation] { conversationCreated(conversation); },
            [this, conversation, message](const Error& error) {
                conversationCreationFailed(error, conversation, message,
                                           [this, message](const Error& e) { settleCreationWaiter(message, &e); });
            });
        return;
    }

    if (!message->isUserMessage()) return;

    // Only photos need a thumbnail. Other types go straight to the send step with no preview, and
    // their callbacks can be moved because nothing after this uses them.
    if (type != MessageType::userPhoto) {
        handleMessage(conversation, message, userID, std::nullopt, std::move(completion), std::move(failure));
        return;
    }

    // The thumbnail must exist before handleMessage runs, because isValidUserPhotoMessage rejects
    // a photo without one. The callbacks are copied here, since both lambdas need the failure. The
    // first lambda holds a plain pointer to the handler, so the handler must outlive the request.
    QVFileManager::instance().getBase64ThumbnailString(
        message->file(),
        [this, conversation, message, userID, completion, failure](const std::string& preview) {
            handleMessage(conversation, message, userID, preview, completion, failure);
        },
        [failure](const Error& error) {
            if (failure) failure(error);
        });
}

// Wraps publishMessage for callers that want the message back: the local user's id is filled in
// from the session model, and the completion receives the same message object that was passed in.
void ZEMConversationHandler::sendMessageIfPossible(const Conversation& conversation, const Message& message,
                                                   std::function<void(const Message&)> completion, Failure failure) {
    if (!qvModel) {
        // Not wired to a session yet: there is no consumer to publish for.
        QVLOG_ERROR("sendMessageIfPossible: no session model");
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::general));
        return;
    }
    publishMessage(
        conversation, message, localUserID(qvModel),
        [message, completion] {
            if (completion) completion(message);
        },
        std::move(failure));
}

// MARK: - The send step

void ZEMConversationHandler::handleMessage(const Conversation& conversation, const Message& message,
                                           const std::string& userID, const std::optional<std::string>& preview,
                                           Completion completion, Failure failure) {
    // The uid is a precondition that publishMessage establishes before it calls this; without it
    // there is no dialog to address.
    if (!conversation || !message || !conversation->uid()) return;
    QVLOG_TRACE("handleMessage for message: " + message->description());

    // Checked before the content is built, so an expired message gets no new event id and does not
    // reach the socket.
    if (reachedSendingMessageTimeout(message)) {
        QVLOG_ERROR("Could not send a message - sending timeout of (" +
                    std::to_string(CoreSettings::shared().sendingMessageTimeoutInMinutes) +
                    " minutes reached. Message: " + message->description());
        markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::timeout));
        return;
    }

    const auto type = QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string()));
    // Starts as the message's own type; the form-submission branch below replaces it.
    std::optional<std::string> contentType = message->contentType();
    std::optional<nlohmann::json> content;
    if (type == MessageType::userPhoto) {
        // A failed check leaves the content empty, so the photo ends in the branch for missing
        // content below. The check also guarantees the file and the preview that are dereferenced
        // here.
        if (isValidUserPhotoMessage(message, preview)) {
            const auto file = message->file();
            content = nlohmann::json{{Fields::CAPTION, message->content()},
                                     {Fields::RELATIVE_PATH, file->stovraRelativePath().value_or(std::string())},
                                     {Fields::FILE_TYPE, file->fileExtension().value_or(std::string())},
                                     {Fields::PREVIEW_BASE_64, *preview}};
        }
    } else if (type == MessageType::userMasked) {
        // A masked message without masked content leaves the content empty and fails below. It
        // does not fall back to the plain text, which would send what the masking was meant to
        // hide.
        if (message->maskedContent) content = *message->maskedContent;
    } else if (const auto form = message->form(); type == MessageType::user && form && form->submissionID()) {
        // Reached only by a user message whose form already has a submission id. The ids are sent
        // in place of the text, and the content type changes with them.
        content = nlohmann::json{{Fields::SUBMISSION_ID, *form->submissionID()},
                                 {Fields::INVITATION_ID, form->invitationID()}};
        contentType = std::string(rawValue(ContentType::formSubmission));
    } else {
        // Takes the remaining types, and also user messages with no form or with a form that has
        // no submission id. An empty text still counts as content, because only an unset value is
        // refused below.
        content = message->content();
    }

    if (!content) {
        // Nothing to send will never change by waiting: the message fails now.
        QVLOG_ERROR("Could not send a message without content. Message: " + message->description());
        markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }

    // This call also changes the message: it stores and saves a new event id, even when the event
    // is refused by the next check.
    auto event = createMessageContentEvent(message, *content, preview, contentType);
    if (!isPublishableEvent(event)) {
        // The envelope carries text only: photo and form-submission events cannot go out.
        QVLOG_ERROR("Could not send a message whose content is not a text. Message: " + message->description());
        markMessageAsError(conversation, message);
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }
    // Unlike the failures above, this one does not mark the message as an error, so it can be sent
    // later. The check has to be made here because publishMessagingEvent returns without calling
    // back when there is no socket.
    if (!socket) {
        QVLOG_ERROR("handleMessage: no transport, message stays pending: " + message->description());
        if (failure) failure(makeMessagingError(QVMessagingSDKErrorCode::messageSentError));
        return;
    }

    // Every event gets a new id, so publishing a message that is already on its way would give the
    // agent the text twice: a pending-message pass skips what is in this set until its outcome.
    const bool tracked = pendingMessageInSendingProcess.insert(message).second;
    // The insert yields true only for the attempt that added the message. If another attempt
    // already holds the entry, tracked is false and this one leaves the entry for its owner to
    // remove. The entry is erased before the outcome is handled, so whatever publishSucceeded or
    // publishFailed starts no longer finds the message marked as being sent.
    publishMessagingEvent(
        conversation, EventType::ContentEvent, std::move(event), std::nullopt, userID,
        [this, conversation, message, completion, failure, tracked](const PublishEvent& answer) {
            if (tracked) pendingMessageInSendingProcess.erase(message);
            publishSucceeded(answer, conversation, message, completion, failure);
        },
        [this, conversation, message, failure, tracked](const Error& error) {
            if (tracked) pendingMessageInSendingProcess.erase(message);
            publishFailed(error, conversation, message, failure);
        });
}

// A message without a sending time has not timed out. With a limit of 5 minutes and a last sending
// time of 1000 s, the limit is 300 s: at 1300 s the difference is 0 and the message may still go,
// at 1301 s it has timed out.
bool ZEMConversationHandler::reachedSendingMessageTimeout(const Message& message) {
    const auto lastSending = message ? message->lastSendingTimestamp() : std::nullopt;
    if (!lastSending) return false;
    const double limit = static_cast<double>(CoreSettings::shared().sendingMessageTimeoutInMinutes) * 60.0;
    const double now = platform::foundation::Date::now().timeIntervalSince1970();
    return now - (lastSending->timeIntervalSince1970() + limit) > 0;
}

// Stops at the first missing part and logs it. handleMessage relies on a true result when it
// dereferences the file and the preview.
bool ZEMConversationHandler::isValidUserPhotoMessage(const Message& message, const std::optional<std::string>& preview) {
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

// MARK: - Events

nlohmann::json ZEMConversationHandler::createMessageContentEvent(const Message& message,
                                                                 const nlohmann::json& messageEventContent,
                                                                 const std::optional<std::string>& /*preview*/,
                                                                 const std::optional<std::string>& contentType) {
    // The new id is stored on the message and saved before anything is sent, so an echo that
    // carries this id can be matched to the message. Each call replaces the id of the attempt
    // before it.
    const std::string eventId = platform::foundation::UUID().uuidString();
    message->setEventId(eventId);
    ManagedObjectAdditions::saveContext(message);
    // A given content type wins over the message's own, and an empty string is used when neither
    // is set. The preview parameter is not read, as a photo's content already contains it.
    return nlohmann::json{{Fields::CONTENT_TYPE, contentType ? *contentType : message->contentType().value_or("")},
                          {Fields::MESSAGE, messageEventContent},
                          {Fields::EVENT_TYPE, std::string(rawValue(EventType::ContentEvent))},
                          {Fields::EVENTID, eventId}};
}

// Accepts an object whose message entry is a string, an empty one included. A missing entry fails,
// and so does one that holds an object, as the photo and form-submission contents do.
bool ZEMConversationHandler::isPublishableEvent(const nlohmann::json& event) {
    if (!event.is_object()) return false;
    const auto found = event.find(Fields::MESSAGE);
    return found != event.end() && found->is_string();
}

void ZEMConversationHandler::publishMessagingEvent(const Conversation& conversation, EventType type,
                                                   nlohmann::json event, const std::optional<nlohmann::json>& /*metadata*/,
                                                   const std::string& userID, PublishCompletion publishCompletion,
                                                   Failure publishFailure) {
    // The early returns below call neither callback. A caller that depends on an outcome must
    // therefore check the uid, the socket and the event beforehand, as handleMessage does.
    QVLOG_DEBUG("publishMessagingEvent");
    if (!conversation) return;
    const auto dialogId = conversation->uid();
    if (!dialogId) return;
    const auto brand = conversation->ownerBrand();
    // A conversation without a brand is still sent, with an empty brand id.
    const std::string brandId = brand ? brand->uid() : std::string();
    if (!socket) return;
    // The type argument overrides a type already in the event. The object check is needed because
    // indexing a JSON string or array by key throws.
    if (event.is_object()) event[Fields::EVENT_TYPE] = std::string(rawValue(type));
    // Must come before the envelope is built, since reading the message entry as a string throws
    // if it is anything else.
    if (!isPublishableEvent(event)) return;

    // The envelope carries the event's own id: the stream's echo of the event must find the
    // message that holds it, also when the echo comes before the answer.
    std::optional<std::string> eventId;
    if (const auto found = event.find(Fields::EVENTID); found != event.end() && found->is_string()) {
        eventId = found->get<std::string>();
    }
    const ORVMessage envelope(brandId, *dialogId, userID, event[Fields::MESSAGE].get<std::string>(), eventId);
    // The callbacks are moved into the lambda, so they live as long as the socket keeps it. A
    // failed result that carries no error is reported as a general one, so the failure callback
    // receives an error in either case.
    socket->send(envelope, [publishCompletion = std::move(publishCompletion),
                            publishFailure = std::move(publishFailure)](const DictRequestResults& results) {
        if (results.isSuccess()) {
            if (publishCompletion) publishCompletion(PublishEvent(results.value()));
        } else if (publishFailure) {
            publishFailure(results.errorValue().value_or(makeMessagingError(QVMessagingSDKErrorCode::general)));
        }
    });
}

void ZEMConversationHandler::updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                                        const std::optional<nlohmann::json>& metadata,
                                                        MessagePublishStatus status, Completion completion,
                                                        Failure failure) {
    // Null entries and local system messages are left out of the report. The first message that
    // remains decides which conversation is reported.
    Messages reported;
    for (const auto& message : messages) {
        if (!message) continue;
        if (QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string())) ==
            MessageType::localSystem) {
            continue;
        }
        reported.push_back(message);
    }
    // Having nothing to report counts as success, so the completion runs at once, inside this
    // call.
    if (reported.empty()) {
        if (completion) completion();
        return;
    }

    const auto owner = reported.front()->ownerConversation();
    const auto conversationUid = owner ? owner->uid() : std::nullopt;
    if (!conversationUid) return;

    // Collects the sequences of messages that have a uid and belong to the same conversation as
    // the first one. For example, three such messages with the sequences 4, none and 7 give the
    // list 4, 7.
    nlohmann::json sequences = nlohmann::json::array();
    for (const auto& message : reported) {
        if (!message->uid()) continue;
        const auto messageOwner = message->ownerConversation();
        if (!messageOwner || messageOwner->uid() != conversationUid) continue;
        // A uid without a decimal sequence (a failed send) has nothing to report.
        if (const auto sequence = message->sequence()) sequences.push_back(*sequence);
    }

    nlohmann::json event{{Fields::SEQUENCE_LIST, std::move(sequences)}, {Fields::STATUS, std::string(rawValue(status))}};
    publishMessagingEvent(
        conversation, EventType::AcceptStatusEvent, std::move(event), metadata, localUserID(qvModel),
        [completion](const PublishEvent&) {
            if (completion) completion();
        },
        [failure](const Error& error) {
            if (failure) failure(error);
        });
}

}  // namespace orvanta
