// Received content events: the stored message an event brings up to date, or the new message it
// makes.

#include "engine/incoming/ContentEvents.h"

#include "engine/factory/BaseConversationManager.h"
#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/HandlerContext.h"
#include "engine/incoming/EventText.h"
#include "engine/incoming/ReceivedText.h"
#include "engine/publish/MessageSending.h"
#include "foundation/settings/CoreSettings.h"
#include "files/QVFileManager.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/store/Key.h"
#include "protocol/DebugText.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using platform::store::key;
using Status = QVMessageEntity::MessageStatus;
using MessageType = QVMessageEntity::MessageType;

// Covers both a missing user and a user without a type: either gives the nil text. The result is
// used for logging only.
std::string optionalUserType(const std::shared_ptr<QVUserEntity>& user) {
    const auto type = user ? user->type() : std::nullopt;
    return type ? "Optional(" + std::string(caseName(*type)) + ")" : std::string(DebugText::nil);
}

std::shared_ptr<QVFormEntity> formForInvitation(const std::string& invitationID) {
    return QVFormEntity::formWithInvitationID(invitationID);
}

}  // namespace

// Routes an event to one of two ends: a message already in the store is brought up to date,
// otherwise a new one is made. An event that lacks a sender, sequence or conversation ends here
// with a default outcome.
ContentEventOutcome ContentEvents::applyContentEvent(const ServiceEvent& event) {
    if (!event) return {};
    if (!event->sender || !event->sequence || !event->conversation) {
        QVLOG_INFO("ERROR: Publish message must have a sender and sequence " + EventText::describe(*event));
        // One missing member is named per event, the sequence before the sender. A missing
        // conversation alone leaves just the general line above.
        if (!event->sequence) {
            DroppedMember::log("a received content event", "sequence", DroppedMember::missing);
        } else if (!event->sender) {
            DroppedMember::log("a received content event", "originatorId", DroppedMember::missing);
        }
        return {};
    }
    QVLOG_TRACE("Got a message distribute message from sender type: " + optionalUserType(event->sender) +
                ", content: " + EventText::body(*event));
    const auto stored = findStoredMessage(event);
    if (!stored) return applyNewMessageEvent(event);

    // Only the consumer's own message takes the event's sequence: it can be matched by event id
    // while it still holds another one. A row from anyone else keeps the sequence it has.
    if (event->sender->isMe()) stored->setSequence(*event->sequence);
    stored->distributionType = event->notificationDistributionType;
    moveStatusForward(*stored, Status::distributed);
    // The consumer's own text echoed or listed: its send, if still under way, ends here.
    if (event->sender->isMe() && context_.sending) context_.sending->messageHeld(stored);
    ManagedObjectAdditions::saveContext(stored);
    return {EventDisposition::alreadyStored, nullptr};
}

// Needs the event's conversation and sequence, which it dereferences unchecked; applyContentEvent
// has tested both. A match by event id wins over one by uid, wherever the two stand in the result:
// for event id "e1" and sequence 7, a row of this conversation holding "e1" is returned even if
// another row with the uid for 7 is listed first.
ContentEvents::Message ContentEvents::findStoredMessage(const ServiceEvent& event) {
    const auto& conversation = event->conversation;
    auto& data = DataManager::instance();
    const auto uid = QVMessageEntity::buildUID(conversation->handlerId(), *event->sequence);
    if (!event->eventId) {
        QVLOG_TRACE("EventID doesn't exist in DB: " + DebugText::optional(event->eventId));
        return data.queryEntity<QVMessageEntity>(DataManager::uidPredicate(uid));
    }
    // One look-up through both indexes: a message of this conversation with the event id comes
    // first; otherwise the first one with the uid.
    const auto candidates = data.queryEntities<QVMessageEntity>(
        key(QVMessageEntity::Keys::eventId) == *event->eventId || DataManager::uidPredicate(uid));
    for (const auto& message : candidates) {
        // The query does not limit the event id to one conversation, so a row of another
        // conversation with the same id is passed over here.
        if (message->eventId() != event->eventId || message->ownerConversation() != conversation) continue;
        QVLOG_DEBUG("Found message for eventID. message: " + message->description() + ", eventID: " +
                    *event->eventId);
        return message;
    }
    QVLOG_TRACE("EventID doesn't exist in DB: " + DebugText::optional(event->eventId));
    // Messages from other senders are given no event id in applyNewMessageEvent, so a repeated
    // event of theirs can be recognised by this second pass.
    for (const auto& message : candidates) {
        if (message->uid() == uid) return message;
    }
    return nullptr;
}

// Works out the time, the text and the type first and creates the message afterwards, so the
// checks that return early leave no half-made row. File, form and card are attached once the
// message exists.
ContentEventOutcome ContentEvents::applyNewMessageEvent(const ServiceEvent& event) {
    QVLOG_TRACE("handleNewMessageEvent");
    if (!event || !event->sender || !event->sequence || !event->conversation) return {};
    const auto& payload = event->event;
    if (!payload || !payload->contentType) {
        QVLOG_WARNING("Failed to create new messasge event with unknown content type: " +
                      (payload && payload->contentType
                           ? "Optional(" + std::string(rawValue(*payload->contentType)) + ")"
                           : std::string(DebugText::nil)));
        return {};
    }
    const auto& conversation = event->conversation;
    const auto& sender = event->sender;
    const bool isMe = sender->isMe();

    // Message time: the server's time on the local clock (whole seconds of the difference).
    // A server time before 2000 or more than a day past the server's clock is taken as absent:
    // it would pin the message to the top or the bottom of the conversation.
    constexpr double earliestServerTime = 946684800;  // 2000-01-01
    constexpr double latestServerTimeAhead = 86400;
    const auto manager = context_.manager();
    // In milliseconds, positive when the server's clock is ahead. Without a manager the two clocks
    // are taken as equal.
    const std::int64_t clockDiff = manager ? manager->serverClockDifference() : 0;
    const double now = platform::foundation::Date::now().timeIntervalSince1970();
    platform::foundation::Date messageTime(now);
    const auto serverTimestamp = event->data ? event->data->serverTimestamp : std::nullopt;
    // The upper limit keeps the fraction of the difference: with clockDiff 2500 it is now + 2.5 +
    // 86400 s. A value exactly on either limit is accepted.
    if (serverTimestamp && (*serverTimestamp < earliestServerTime ||
                            *serverTimestamp > now + static_cast<double>(clockDiff) / 1000 + latestServerTimeAhead)) {
        QVLOG_WARNING("Server time out of range, the message takes the local time: " +
                      DebugText::date(*serverTimestamp));
    } else if (serverTimestamp) {
        // Integer division drops the fraction towards zero: with clockDiff 2500, a server time of
        // 1700000000 becomes 1699999998, and with -2500 it becomes 1700000002.
        messageTime = platform::foundation::Date(*event->data->serverTimestamp - static_cast<double>(clockDiff / 1000));
        const auto* content = payload->textContent();
        QVLOG_TRACE("setting message timestamp - clock diff: " + std::to_string(clockDiff) + ", message: " +
                    (content ? "<" + std::to_string(content->size()) + " bytes>" : std::string(DebugText::nil)) +
                    ", serverTimestampWithClockDiff: " + DebugText::date(messageTime.timeIntervalSince1970()));
    }

    // Message text and the kind of content.
    std::string text;
    bool isFile = false;
    bool isStructuredContent = false;
    const auto fileMessage = payload->contentAs<GeneralResponse::Event::FileMessage>();
    const auto invitation = payload->contentAs<GeneralResponse::Event::SecureFormInvitationMessage>();
    const auto submission = payload->contentAs<GeneralResponse::Event::SecureFormSubmissionMessage>();
    const auto card = payload->contentAs<GeneralResponse::Event::StructuredContentMessage>();
    // The first kind that matches supplies the text. A card supplies none here, so its text stays
    // empty.
    if (const auto* plain = payload->textContent()) {
        text = *plain;
    } else if (fileMessage) {
        isFile = true;
        text = fileMessage->caption.value_or("");
    } else if (invitation) {
        text = invitation->title.value_or("");
    } else if (submission) {
        // A submission without an invitation id, or whose form is unknown or untitled, leaves the
        // text empty; the message is made all the same.
        if (submission->invitationId) {
            const auto form = formForInvitation(*submission->invitationId);
            if (form && form->title()) {
                text = LanguagesManager::localizedFormat(QVLanguagesKeys::secureFormConsumerSubmissionMessage,
                                                         {*form->title()});
            }
        }
    } else if (card) {
        isStructuredContent = true;
    }
    const std::string trimmed = ReceivedText::shown(text);

    // Message type, with the link a preview is made for.
    std::optional<std::string> linkPreviewURL;
    // The plain type is the fallback, and the first matching branch below replaces it. A
    // controller's message stays of type controller even when it carries a file, though isFile
    // remains set and the file is still prepared.
    MessageType type = isMe ? MessageType::user : MessageType::remoteUser;
    if (sender->isController()) {
        type = MessageType::controller;
    } else if (isFile) {
        type = isMe ? MessageType::userPhoto : MessageType::remoteUserPhoto;
    } else if (isStructuredContent) {
        type = isMe ? MessageType::userStructuredContentContainer : MessageType::remoteUserStructuredContentContainer;
    } else if (auto link = CoreSettings::shared().enableLinkPreview ? StringAdditions::firstURL(trimmed, false)
                                                                       : std::nullopt) {
        // The link is kept only together with a link preview type, so for other types the factory
        // gets no URL.
        linkPreviewURL = std::move(link);
        type = isMe ? MessageType::userLinkPreview : MessageType::remoteUserLinkPreview;
    } else if (*payload->contentType == ContentType::formInvitation) {
        type = MessageType::remoteUserSecureForm;
    }

    // Tests the flag, not the type, so a card from a controller is dropped too. It has to come
    // before the message is created.
    if (isStructuredContent && !CoreSettings::shared().enableStrucutredContent) {
        QVLOG_INFO("Strucutred Content message received but feature is disabled");
        return {};
    }

    auto message = factory_.createTextMessage(conversation, trimmed, std::nullopt, type, messageTime,
                                                            *event->sequence, linkPreviewURL);
    if (!message) return {};
    message->setOwnerConversation(conversation);
    message->setContentType(std::string(rawValue(*payload->contentType)));
    message->setContent(trimmed);
    message->setOwnerUser(sender);
    message->distributionType = event->notificationDistributionType;
    // The consumer's own message keeps the id the back end keeps for it: a row from its history
    // (another device, a store made afresh) names its message as a row written here does. Others'
    // messages are not named by it (and their rows stay out of that index).
    if (isMe && event->eventId) message->setEventId(*event->eventId);
    conversation->setLastMessage(trimmed);
    // The event itself shows that the back end has the consumer's message. For other senders the
    // status is not touched here.
    if (isMe) message->setStatus(Status::distributed);

    if (isFile && fileMessage) prepareFileOfMessage(message, event);

    if (type == MessageType::remoteUserSecureForm && invitation) {
        if (!invitation->formId || !invitation->invitationId) {
            QVLOG_INFO("Missing formID and invitationId for form: SecureFormInvitationMessage(formId: " +
                       DebugText::optional(invitation->formId) +
                       ", invitationId: " + DebugText::optional(invitation->invitationId) + ")");
        } else if (auto form = formForInvitation(*invitation->invitationId)) {
            // An invitation whose form is already stored reuses it, so no second form is made for
            // the same invitation id.
            message->setForm(form);
        } else {
            message->setForm(QVFormEntity::createNewForm(*invitation->formId, *invitation->invitationId,
                                                         invitation->title, message));
        }
    } else if (type == MessageType::user && submission) {
        // A submission marks the invitation's form as submitted and saves it here. When no form is
        // found, nothing is marked and the message is still stored.
        if (submission->invitationId) {
            if (auto form = formForInvitation(*submission->invitationId)) {
                form->setState(QVFormEntity::FormState::submitted);
                ManagedObjectAdditions::saveContext(form);
            }
        }
    }

    // This type is chosen only when a card was found, so the null branch is just a guard. The
    // consumer's own card gets no container.
    if (type == MessageType::remoteUserStructuredContentContainer) {
        // The card's tree, made by the structured-content layer's parser, is archived with the message.
        message->setStructuredContentItemContainer(card ? card->archivableContainer : nullptr);
    }

    ManagedObjectAdditions::saveContext(message);
    return {EventDisposition::applied, message};
}

void ContentEvents::prepareFileOfMessage(const Message& message, const ServiceEvent& event) {
    const auto fileMessage = event->event ? event->event->contentAs<GeneralResponse::Event::FileMessage>() : nullptr;
    if (!fileMessage) return;
    // Both callbacks capture the message and the event by value and save the message themselves,
    // so they do not depend on the save in applyNewMessageEvent.
    QVFileManager::instance().prepareFileFromFileMessage(
        EventText::brandUid(event->conversation), fileMessage,
        [message, event](const std::shared_ptr<QVFileEntity>& file) {
            // The file is set and saved before the event's completion runs, so the completion
            // meets a message that already has its file.
            message->setFile(file);
            ManagedObjectAdditions::saveContext(message);
            if (event->fileMessageCompletion) event->fileMessageCompletion(message);
        },
        [message, event](const Error& error) {
            // A failed file does not remove the message: it stays with the error status, which
            // also replaces the distributed status set on the consumer's own message.
            message->setStatus(Status::error);
            ManagedObjectAdditions::saveContext(message);
            if (event->fileMessageFailure) event->fileMessageFailure(error);
        });
}

}  // namespace orvanta
