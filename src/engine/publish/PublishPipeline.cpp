#include "engine/publish/PublishPipeline.h"

#include "engine/conversations/ConversationCreation.h"
#include "engine/handler/HandlerContext.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/publish/EventPublisher.h"
#include "engine/publish/MessageFailures.h"
#include "engine/publish/PublishOutcomes.h"
#include "engine/publish/PublishRetry.h"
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
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/store/Key.h"
#include "platform/net/UrlError.h"
#include "protocol/responses/PublishEvent.h"
#include "session/http/HttpRequestRunner.h"
#include "session/support/DescriptionText.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace orvanta {

namespace {

using MessageType = QVMessageEntity::MessageType;
using SendFate = QVMessageEntity::SendFate;
using EventType = MessagingServiceEvent::MessagingServiceEventType;

// The lane of a conversation's content events: the conversation's own.
std::string laneOf(const std::shared_ptr<QVConversationEntity>& conversation) { return conversation->handlerId(); }

// The library's own stop before the event could leave: no answer, and no refusal either.
platform::foundation::Error stoppedBeforeSending() {
    return platform::net::UrlError::make(platform::net::UrlError::Cancelled, "cancelled");
}

platform::foundation::Error sendTimedOut() {
    return platform::net::UrlError::make(platform::net::UrlError::TimedOut, "timed out");
}

double now() { return platform::dispatch::Clock::current().now(); }

// The back end said it holds the message: its echo on the stream, or an answer, gave it its place.
bool heldByBackEnd(const QVMessageEntity& message) {
    using Status = QVMessageEntity::MessageStatus;
    const auto status = message.status();
    return status == Status::distributed || status == Status::accepted || status == Status::viewed ||
           status == Status::read;
}

// Lets a place go unless the publish took it.
struct HeldPlace {
    ~HeldPlace() { ContentPublishQueue::letGo(place); }
    PublishPipeline::Place take() { return std::exchange(place, nullptr); }
    PublishPipeline::Place place;
};

}  // namespace

struct PublishPipeline::Attempt {
    std::string lane;
    Conversation conversation;
    Message message;
    // Its brand and dialog as the send began: a try after a reset still goes, and is told, as the
    // consumer's who wrote it.
    EventPublisher::Address to;
    // With its event id: each resend carries the same.
    nlohmann::json event;
    std::string userID;
    Completion completion;
    Failure failure;
    // The message is no longer on its way.
    std::function<void()> release;
    // The lane goes on.
    ContentPublishQueue::Ended ended;
    // When the event first left, plus the send time-out.
    double deadline = 0;
    int resends = 0;
    // Tried again past the send time-out: each request then has a whole time-out of its own.
    bool pastBound = false;
    // Its fate is settled (answered, held, given up): a late answer of a request changes nothing.
    bool settled = false;
};

// MARK: - Places

PublishPipeline::Place PublishPipeline::holdPlace(const Conversation& conversation) {
    if (!conversation) return nullptr;
    return queue_.hold(laneOf(conversation));
}

void PublishPipeline::keepPlaceFor(const Message& message, Place place) {
    if (!message || !place) {
        ContentPublishQueue::letGo(place);
        return;
    }
    // A message forgotten by a reset holds nothing any more (one still sending ends by its attempt).
    std::erase_if(onTheirWay_, [](const auto& kept) {
        return !kept.second.attempt && !ManagedObjectAdditions::isValid(*kept.first);
    });
    auto& kept = onTheirWay_[message];
    if (kept.place) {
        ContentPublishQueue::letGo(place);
        return;
    }
    kept.place = std::move(place);
}

void PublishPipeline::givePlaceUp(const Message& message) {
    const auto found = onTheirWay_.find(message);
    if (found == onTheirWay_.end() || !found->second.place) return;
    // Out of the record before the lane goes on.
    const auto place = std::move(found->second.place);
    if (!found->second.attempt) onTheirWay_.erase(found);
    ContentPublishQueue::letGo(place);
}

void PublishPipeline::messageHeld(const Message& message) {
    if (!message || !heldByBackEnd(*message)) return;
    const auto found = onTheirWay_.find(message);
    if (found == onTheirWay_.end()) return;
    const auto attempt = found->second.attempt;
    // One still waiting for its turn ends as held when its turn comes.
    if (!attempt || attempt->settled || !attempt->ended) return;
    if (message->sendFate() != SendFate::onTheWire) {
        delivered(attempt);
        return;
    }
    // Its answer most often follows the echo within moments: the lane waits that long for it, so
    // that the next text does not open a connection of its own beside the one still answering. An
    // answer that stalls holds the lane no longer than this.
    platform::dispatch::Queue::main().asyncAfter(PublishRetry::AnswerAfterEcho, [this, attempt] {
        if (!attempt->settled) delivered(attempt);
    });
}

// MARK: - Send entries

void PublishPipeline::publishMessage(const Conversation& conversation, const Message& message,
                                     const std::string& userID, Completion completion, Failure failure) {
    if (!conversation || !message) return;
    const auto type = QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string()));

    if (type == MessageType::userPhoto) {
        const auto file = message->file();
        if (!file || !file->hasState(QVFileEntity::FileState::Synced)) {
            if (const auto found = onTheirWay_.find(message); found != onTheirWay_.end() && found->second.place) {
                // Already on its way from its Send or a resend (prepared, going up), which
                // publishes it: a pending pass leaves it there.
                context_.pendingMessageInSendingProcess.erase(message);
                return;
            }
            // The upload flow sends the message again once its file is up; here the caller
            // only learns how the upload ended.
            auto onUploaded = [completion] {
                QVLOG_DEBUG("Finished uploading pending image");
                if (completion) completion();
            };
            auto onFailed = [this, message, failure](const Error& error) {
                QVLOG_DEBUG("Failed uploading pending image with error: " + describeError(error));
                givePlaceUp(message);
                message->setStatus(QVMessageEntity::MessageStatus::error);
                ManagedObjectAdditions::saveContext(message);
                if (failure) failure(error);
            };
            // It takes its place among the conversation's messages now, while it goes up.
            keepPlaceFor(message, holdPlace(conversation));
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
        [this, message, failure](const Error& error) {
            givePlaceUp(message);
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
    // Every way out of this step either publishes the message in its place or lets the place go.
    HeldPlace place;
    if (const auto found = onTheirWay_.find(message); found != onTheirWay_.end()) {
        place.place = std::move(found->second.place);
        if (!found->second.attempt) onTheirWay_.erase(found);
    }
    if (!conversation || !message || !conversation->uid()) return;
    QVLOG_TRACE("handleMessage for message: " + message->description());

    // One that may be at the back end already is sent again however old it is: only the back end
    // can tell what became of it.
    if (message->sendFate() != SendFate::mayBeAtBackEnd && failures_.reachedSendingMessageTimeout(message)) {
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
    auto attempt = std::make_shared<Attempt>();
    attempt->lane = laneOf(conversation);
    attempt->conversation = conversation;
    attempt->message = message;
    attempt->to = EventPublisher::addressOf(conversation).value_or(EventPublisher::Address{});
    attempt->event = std::move(event);
    attempt->userID = userID;
    attempt->completion = std::move(completion);
    attempt->failure = std::move(failure);
    attempt->release = release;
    onTheirWay_[message].attempt = attempt;
    auto publish = [this, attempt](ContentPublishQueue::Ended ended) {
        attempt->ended = std::move(ended);
        // Its echo or the history came while it waited: nothing is left to send.
        if (heldByBackEnd(*attempt->message)) {
            delivered(attempt);
            return;
        }
        if (!mayLeave(*attempt)) return;
        attempt->deadline = now() + PublishRetry::SendTimeout;
        send(attempt);
    };
    auto giveUp = [this, attempt] {
        attempt->settled = true;
        forget(*attempt);
        attempt->release();
        if (!ManagedObjectAdditions::isValid(*attempt->message) || !ManagedObjectAdditions::isValid(*attempt->conversation))
            return;
        // A try of an earlier session may have delivered it: it stays pending, untold, for the next.
        const bool possiblyLanded = attempt->message->sendFate() == SendFate::mayBeAtBackEnd;
        outcomes_.publishFailed(possiblyLanded ? stoppedBeforeSending() : sendTimedOut(), attempt->conversation,
                                attempt->message, attempt->failure, attempt->to.brandId);
    };
    // A place held in another lane (the message moved to another conversation) keeps nothing.
    if (place.place && place.place->lane() == attempt->lane) {
        queue_.fill(place.take(), std::move(publish), std::move(giveUp));
    } else {
        queue_.enqueue(attempt->lane, std::move(publish), std::move(giveUp));
    }
}

bool PublishPipeline::mayLeave(Attempt& attempt) {
    const auto& conversation = attempt.conversation;
    const auto& message = attempt.message;
    const bool forgotten = !ManagedObjectAdditions::isValid(*message) || !ManagedObjectAdditions::isValid(*conversation);
    if (forgotten && attempt.resends > 0 && message->sendFate() == SendFate::mayBeAtBackEnd) {
        // A reset spared it, as the back end may hold it already: its try goes as the consumer who
        // wrote it; with the session gone there is no later start for its forgotten row, and it is
        // told.
        if (context_.socket && HttpRequestRunner::shared().isOpen()) return true;
        finish(attempt);
        outcomes_.publishFailed(sendTimedOut(), conversation, message, attempt.failure, attempt.to.brandId);
        return false;
    }
    if (forgotten) {
        // Forgotten while it waited (a reset): it belonged to a consumer that is gone, and the
        // reset told the host.
        finish(attempt);
        return false;
    }
    if (!context_.socket || !conversation->uid() || !HttpRequestRunner::shared().isOpen()) {
        // The library stopped, or the session went, while it waited: it stays pending for the
        // next session or start, which publishes it with the same event id.
        finish(attempt);
        outcomes_.publishFailed(stoppedBeforeSending(), conversation, message, attempt.failure);
        return false;
    }
    return true;
}

bool PublishPipeline::givenUpWhileWaiting(Attempt& attempt) {
    // A reset gave up the texts not on the wire, this one between two tries included, and told
    // the host: sending it now would deliver a text the host was told was not sent.
    if (!ManagedObjectAdditions::isValid(*attempt.message) ||
        attempt.message->status() != QVMessageEntity::MessageStatus::error)
        return false;
    finish(attempt);
    return true;
}

void PublishPipeline::forget(const Attempt& attempt) {
    const auto found = onTheirWay_.find(attempt.message);
    if (found == onTheirWay_.end() || found->second.attempt.get() != &attempt) return;
    found->second.attempt.reset();
    if (!found->second.place) onTheirWay_.erase(found);
}

void PublishPipeline::finish(Attempt& attempt) {
    attempt.settled = true;
    forget(attempt);
    attempt.release();
    if (attempt.ended) attempt.ended();
}

void PublishPipeline::send(const std::shared_ptr<Attempt>& attempt) {
    double left = attempt->deadline - now();
    if (attempt->pastBound) {
        left = PublishRetry::SendTimeout;
    } else if (left <= 0) {
        attemptFailed(attempt, sendTimedOut());
        return;
    }
    const auto& message = attempt->message;
    // In memory only: the save of its outcome carries it (a store opened after a kill reads it as
    // may be at the back end).
    if (message->sendFate() == SendFate::unsent) message->setSendFate(SendFate::onTheWire);
    publisher_.publishMessagingEvent(
        attempt->to, EventType::ContentEvent, attempt->event, std::nullopt, attempt->userID,
        // Answered: the next leaves at once, while this outcome is stored.
        [this, attempt](const PublishEvent& answer) {
            if (attempt->settled) return;
            attempt->message->setSendFate(SendFate::unsent);
            finish(*attempt);
            outcomes_.publishSucceeded(answer, attempt->conversation, attempt->message, attempt->completion,
                                       attempt->failure);
        },
        [this, attempt](const Error& error) {
            if (attempt->settled) return;
            attemptFailed(attempt, error);
        },
        left);
}

void PublishPipeline::delivered(const std::shared_ptr<Attempt>& attempt) {
    QVLOG_INFO("Message: " + attempt->message->description() + " is held by the back end; its send ends");
    attempt->message->setSendFate(SendFate::unsent);
    finish(*attempt);
    if (attempt->completion) attempt->completion();
}

void PublishPipeline::tryAgainIn(double wait, const std::shared_ptr<Attempt>& attempt) {
    platform::dispatch::Queue::main().asyncAfter(wait, [this, attempt] {
        if (attempt->settled) return;
        if (heldByBackEnd(*attempt->message)) {
            delivered(attempt);
            return;
        }
        if (givenUpWhileWaiting(*attempt)) return;
        if (mayLeave(*attempt)) send(attempt);
    });
}

// A text's send fate decides what becomes of it after a try failed, and what the host is told:
// - a try that sent nothing the back end keeps (a refused or unreachable connection, a TLS
//   handshake closed, reset or refused, a refused certificate, a 408) leaves it unsent; one whose
//   request left and whose answer was lost, cut or never came makes it "may be at the back end",
//   stored at once so that a kill keeps it;
// - a 408 keeps it pending and in its place: past the send time-out it is tried again on the
//   longest back-off in this session, the texts behind it waiting and following in order;
// - a text that may be at the back end is never told "not sent": it keeps its place and is tried
//   again with its event id (past the time-out on the longest back-off, and at the next start)
//   until the back end answers, echoes or lists it; with the session stopped it stays pending
//   without a word for the next session or start;
// - a refusal of a text none of whose tries may have landed is final (9990), and the time-out
//   gives up (9990) a text none of whose tries left, with the texts waiting behind it;
// - a text a reset spared as it was on the wire ends with the back end's answer as its writer:
//   held, or, where the answer shows nothing landed, told 9990 once.
void PublishPipeline::attemptFailed(const std::shared_ptr<Attempt>& attempt, Error error) {
    const auto& message = attempt->message;
    // Its echo came meanwhile: whatever this try met, the back end holds it.
    if (heldByBackEnd(*message)) {
        delivered(attempt);
        return;
    }
    const bool forgotten =
        !ManagedObjectAdditions::isValid(*message) || !ManagedObjectAdditions::isValid(*attempt->conversation);
    if (PublishRetry::mayHaveLanded(error)) {
        if (message->sendFate() != SendFate::mayBeAtBackEnd) {
            message->setSendFate(SendFate::mayBeAtBackEnd);
            if (!forgotten) ManagedObjectAdditions::saveContext(message);
        }
    } else if (message->sendFate() == SendFate::onTheWire) {
        message->setSendFate(SendFate::unsent);
    }
    const bool possiblyLanded = message->sendFate() == SendFate::mayBeAtBackEnd;
    if (forgotten && !possiblyLanded) {
        // A reset spared it as it was on the wire, and nothing of it landed: its writer is told.
        QVLOG_INFO("Publish of message: " + message->description() + " forgotten by a reset failed (" +
                   describeError(error) + "); it is given up");
        finish(*attempt);
        outcomes_.publishFailed(PublishRetry::isStopped(error) ? sendTimedOut() : error, attempt->conversation, message, attempt->failure,
                                attempt->to.brandId);
        return;
    }
    // A refusal or a time-out of a text an earlier try may have delivered says nothing of that try:
    // its fate is not known yet, and the same event goes again.
    const bool unknown = possiblyLanded && (PublishRetry::isRefusal(error) || PublishRetry::isTimedOut(error));
    const bool again = PublishRetry::isTransportFailure(error) || PublishRetry::isRequestTimeout(error) || unknown;
    if (again) {
        // The back end may hold the event, or never saw it: the same event again, which it keeps once.
        double wait = PublishRetry::backOffBefore(++attempt->resends);
        if (attempt->pastBound || now() + wait >= attempt->deadline) {
            if (!possiblyLanded && !PublishRetry::isRequestTimeout(error)) {
                // The send time-out passes before it could go again: as a back end silent all along.
                error = sendTimedOut();
                wait = -1;
            } else {
                attempt->pastBound = true;
                wait = PublishRetry::LongestBackOff;
            }
        }
        if (wait >= 0) {
            QVLOG_INFO("Publish of message: " + message->description() + " failed in the transport (" +
                       describeError(error) + "); sent again in " + DescriptionText::number(wait) + " s");
            tryAgainIn(wait, attempt);
            return;
        }
    }
    // A back end silent for a whole time-out: the texts waiting behind this one have waited as
    // long, and each would wait as long again. They are given up with it.
    std::vector<ContentPublishQueue::GiveUp> waiting;
    if (PublishRetry::isTimedOut(error))
        waiting = queue_.takeWaiting(attempt->lane);
    finish(*attempt);
    outcomes_.publishFailed(error, attempt->conversation, message, attempt->failure, attempt->to.brandId);
    for (const auto& giveUp : waiting) giveUp();
}

void PublishPipeline::giveUpUnsent() {
    // The lanes first, each in the order written, as behind a back end that never answered.
    for (const auto& giveUp : queue_.takeAllWaiting()) giveUp();
    const auto notSent = makeMessagingError(QVMessagingSDKErrorCode::messageSentError);
    // Pending is the consumer's texts' "sending" (created is a local notice's).
    const auto sending = DataManager::instance().queryEntities<QVMessageEntity>(
        platform::store::key("statusRaw") == std::string(rawValue(QVMessageEntity::MessageStatus::pending)));
    for (const auto& message : sending) {
        // One on the wire ends with the back end's answer; one an earlier try may have delivered
        // waits for its next try, which goes as the consumer who wrote it. Left by an earlier
        // session with no try to come, it would be neither sent nor told: it is told, as a spared
        // text whose session is gone by its next try is.
        if (!message->isUserMessage()) continue;
        const auto found = onTheirWay_.find(message);
        const bool tryToCome = found != onTheirWay_.end() && found->second.attempt;
        if (message->sendFate() == SendFate::onTheWire ||
            (message->sendFate() == SendFate::mayBeAtBackEnd && tryToCome))
            continue;
        QVLOG_INFO("Message given up as the consumer is forgotten: " + message->description());
        context_.pendingMessageInSendingProcess.erase(message);
        // A photo on its way from its Send holds its place no longer.
        givePlaceUp(message);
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
