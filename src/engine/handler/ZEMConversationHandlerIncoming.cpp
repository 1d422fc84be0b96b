// Received events: who sent them, which sequences arrived, and how content, accept-status and
// chat-state events change the store.

#include "engine/handler/ZEMConversationHandler.h"

#include "engine/handler/DeliveryStatus.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/ZEMManager.h"
#include "facade/MessagingConfig.h"
#include "files/QVFileManager.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/CaseFolding.h"
#include "platform/foundation/Text.h"
#include "platform/store/Key.h"
#include "protocol/DebugText.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/GeneralResponseOriginatorMetadata.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using platform::store::key;
using Status = QVMessageEntity::MessageStatus;
using MessageType = QVMessageEntity::MessageType;

void save(const std::shared_ptr<platform::store::ManagedObject>& object) {
    ManagedObjectAdditions::saveContext(object);
}

// Gives an empty string when there is no conversation or the conversation has no brand, so callers
// pass that on instead of testing for null.
std::string brandUidOf(const std::shared_ptr<QVConversationEntity>& conversation) {
    const auto brand = conversation ? conversation->ownerBrand() : nullptr;
    return brand ? brand->uid() : std::string();
}

// A sender the store does not know yet takes its type from the role the back end gives it.
QVUserEntity::UserType userTypeOfRole(const GeneralResponse::ContentEventBody& body) {
    // Agent is the fallback throughout: for a body without metadata, for metadata without a role,
    // and for a role none of the comparisons below knows.
    if (!body.originatorMetadata || !body.originatorMetadata->role) return QVUserEntity::UserType::Agent;
    // Folding the case first lets "CONSUMER" and "Consumer" both match the lower-case names below.
    const auto role = platform::foundation::CaseFolding::lowercased(*body.originatorMetadata->role);
    if (role == "consumer") return QVUserEntity::UserType::Consumer;
    if (role == "agent") return QVUserEntity::UserType::Agent;
    if (role == "controller") return QVUserEntity::UserType::Controller;
    if (role == "reader") return QVUserEntity::UserType::Reader;
    if (role == "manager") return QVUserEntity::UserType::Manager;
    return QVUserEntity::UserType::Agent;
}

std::string optionalUserType(const std::shared_ptr<QVUserEntity>& user) {
    const auto type = user ? user->type() : std::nullopt;
    return type ? "Optional(" + std::string(caseName(*type)) + ")" : std::string(DebugText::nil);
}

// Builds log text only. Conversation and sender are appended just when present, so it can describe
// the incomplete events that the handlers turn away.
std::string describe(const MessagingServiceEvent& event) {
    std::string text = "MessagingServiceEvent(type: " + std::string(rawValue(event.messagingServiceEventType)) +
                       ", distribution: " + std::string(rawValue(event.notificationDistributionType)) +
                       ", sequence: " + DebugText::optional(event.sequence) +
                       ", eventId: " + DebugText::optional(event.eventId);
    if (event.conversation) text += ", conversation: " + DebugText::optional(event.conversation->uid());
    if (event.sender) text += ", sender: " + event.sender->uid();
    return text + ")";
}

std::string bodyOf(const MessagingServiceEvent& event) {
    return event.data ? "Optional(" + MessagingServiceEvent::bodyDescription(*event.data) + ")"
                      : std::string(DebugText::nil);
}

std::shared_ptr<QVFormEntity> formForInvitation(const std::string& invitationID) {
    return DataManager::instance().queryEntity<QVFormEntity>(key("invitationID") == invitationID);
}

// The JSON integers of a sequence list; nothing when any element is not one.
std::optional<std::vector<std::int64_t>> integerSequences(const nlohmann::json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<std::int64_t> sequences;
    sequences.reserve(list.size());
    for (const auto& element : list) {
        if (element.is_number_integer()) {
            sequences.push_back(element.get<std::int64_t>());
        } else if (element.is_number_unsigned()) {
            const auto value = element.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            sequences.push_back(static_cast<std::int64_t>(value));
        } else {
            return std::nullopt;
        }
    }
    // An empty array gives an empty list, not nothing. applyAcceptStatusEvent relies on that
    // difference: an empty list is a valid event that changes no message, while nothing makes it
    // refuse the event.
    return sequences;
}

}  // namespace

// MARK: - Distribution and sequences

ZEMConversationHandler::ServiceEvent ZEMConversationHandler::acceptEventDistribution(
    const ServiceEventBody& body, const std::optional<std::string>& senderID, const Conversation& conversation,
    ServiceDistributionType distributionType, std::optional<bool>, bool updateAcceptSequence) {
    ServiceEvent event;
    if (!senderID) {
        // Without a sender ID the event is built as REALTIME whatever distributionType the caller
        // passed, and it has no sender. applyContentEvent turns such an event away, so content
        // needs a sender ID to be stored.
        event = MessagingServiceEvent::fromData(body, conversation, ServiceDistributionType::REALTIME, nullptr);
    } else {
        auto& users = UserManager::instance();
        const std::string brandID = brandUidOf(conversation);
        auto sender = users.getUserFromDatabase(*senderID);
        // A sender already in the store only has the profile refreshed. An unknown one is first
        // stored as a default user, typed by the role in the body, so that the event has a sender
        // at once; the real profile is then requested without callbacks. If no default user can be
        // made, the event goes on with a null sender.
        if (sender) {
            users.refreshUserProfile(brandID, sender);
        } else {
            const auto type = body ? userTypeOfRole(*body) : QVUserEntity::UserType::Agent;
            sender = users.getDefaultUserFromDB(*senderID, type);
            if (sender) users.fetchUser(brandID, sender->uid(), sender->isMe(), nullptr, nullptr);
        }
        event = MessagingServiceEvent::fromData(body, conversation, distributionType, sender);
    }
    // The flag parameter has the same name as the method and hides it, hence the explicit this.
    // Passing true records the sequence before the event is applied;
    // handleOnlineEventsForMessageEvent instead records it afterwards, and only if the event was
    // not refused.
    if (updateAcceptSequence) this->updateAcceptSequence(event);
    return event;
}

// Marks the event's sequence as received in its conversation and saves that at once. An event
// without a conversation or a sequence is ignored without a log entry.
void ZEMConversationHandler::updateAcceptSequence(const ServiceEvent& event) {
    if (!event || !event->conversation || !event->sequence) return;
    const auto& conversation = event->conversation;
    QVLOG_DEBUG("Trying to accept Sequence " + std::to_string(*event->sequence) + " in " +
                DebugText::optional(conversation->uid()));
    conversation->acceptSequence(*event->sequence);
    save(conversation);
}

// Applies one event and then decides whether its sequence counts as received. The result is
// non-null only when a content event produced a new message; accept-status events, chat-state
// events and repeats of a stored message all give null, so null does not mean failure.
ZEMConversationHandler::Message ZEMConversationHandler::handleOnlineEventsForMessageEvent(const ServiceEvent& event) {
    if (!event) return nullptr;
    using Kind = MessagingServiceEvent::MessagingServiceEventType;
    // Starting from refused means that a type matching no case below leaves the sequence
    // unaccepted.
    EventDisposition disposition = EventDisposition::refused;
    Message created;
    switch (event->messagingServiceEventType) {
        case Kind::AcceptStatusEvent: disposition = applyAcceptStatusEvent(event); break;
        case Kind::ChatStateEvent: disposition = applyChatStateEvent(event); break;
        case Kind::ContentEvent:
        case Kind::StructuredContentEvent: {
            auto outcome = applyContentEvent(event);
            disposition = outcome.disposition;
            created = std::move(outcome.message);
            break;
        }
    }
    // A refused event is not counted as received: the gap it leaves lets it be fetched again.
    if (disposition != EventDisposition::refused) updateAcceptSequence(event);
    return created;
}

// Reports a batch to the delegate and answers the agent messages with an accept status. Consumer
// messages are only reported, as sent; no status is published for them.
void ZEMConversationHandler::contentMessagesReceived(const Messages& agentMessages, const Messages& consumerMessages) {
    Conversation conversation;
    // One conversation stands for the whole batch, taken from the first agent message or, failing
    // that, from the first consumer message. Callers must therefore not mix conversations in one
    // call. It stays null when neither list begins with a message.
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
        // The receiver sees the messages before their accept status is published, so at this point
        // their stored status has not yet been moved to accepted.
        if (auto receiver = currentDelegate()) receiver->didReceive(agentMessages, conversation);
        // The completion below may run after this method has returned, when the reference
        // parameter is no longer valid. The copied vector shares ownership of the messages and
        // keeps them alive until then.
        const Messages received = agentMessages;
        updateMessagePublishStatus(
            conversation, agentMessages, std::nullopt, MessagePublishStatus::Accepted,
            [received] {
                QVLOG_DEBUG("updateMessagePublishStatus completed");
                for (const auto& message : received) {
                    if (!message) continue;
                    // The local status moves only after the publish has completed. If the publish
                    // fails, these messages keep the status they had and the error goes to
                    // acceptStatusPublishFailed.
                    moveStatusForward(*message, Status::accepted);
                    save(message);
                }
            },
            [](const Error& error) { ZEMConversationHandler::instance().acceptStatusPublishFailed(error); });
    }
    if (!consumerMessages.empty()) {
        if (auto receiver = currentDelegate()) receiver->didSend(consumerMessages, conversation);
    }
}

// Finds messages whose preview state is still loading, across all conversations. The state is
// stored as text, which is why it is compared by raw value and without regard to case.
ZEMConversationHandler::Messages ZEMConversationHandler::getLoadingLinkPreviewMessages() {
    return DataManager::instance().queryEntities<QVMessageEntity>(
        key(QVMessageEntity::Keys::linkPreviewState)
            .equalsIgnoringCase(std::string(rawValue(QVMessageEntity::LinkPreviewState::loading))));
}

std::vector<std::shared_ptr<QVLinkPreviewEntity>> ZEMConversationHandler::getLoadingLinkPreviewCustomItems() {
    return DataManager::instance().queryEntities<QVLinkPreviewEntity>(
        key("imageState").equalsIgnoringCase(std::string(rawValue(QVLinkPreviewEntity::ImageState::downloading))));
}

// MARK: - Content events

ZEMConversationHandler::Message ZEMConversationHandler::handleContentEvent(const ServiceEvent& event) {
    // Hands back the message alone and drops the disposition, so the caller cannot tell a repeat
    // from a refused event. The sequence is not recorded on this path either.
    return applyContentEvent(event).message;
}

ZEMConversationHandler::Message ZEMConversationHandler::handleNewMessageEvent(const ServiceEvent& event) {
    return applyNewMessageEvent(event).message;
}

// Stores a content event once. If the message is already there, as when the same event arrives
// again or a message sent from here comes back, the stored one is updated; otherwise
// applyNewMessageEvent creates it.
ZEMConversationHandler::ContentEventOutcome ZEMConversationHandler::applyContentEvent(const ServiceEvent& event) {
    if (!event) return {};
    // This check also protects findStoredMessage, which dereferences the conversation and the
    // sequence without testing them.
    if (!event->sender || !event->sequence || !event->conversation) {
        QVLOG_INFO("ERROR: Publish message must have a sender and sequence " + describe(*event));
        return {};
    }
    QVLOG_TRACE("Got a message distribute message from sender type: " + optionalUserType(event->sender) +
                ", content: " + bodyOf(*event));
    const auto stored = findStoredMessage(event);
    if (!stored) return applyNewMessageEvent(event);

    // The user's own message takes over the sequence the back end gave it. A message from someone
    // else keeps the sequence it was stored with.
    if (event->sender->isMe()) stored->setSequence(*event->sequence);
    stored->distributionType = event->notificationDistributionType;
    moveStatusForward(*stored, Status::distributed);
    save(stored);
    // The message pointer is left null so that the caller does not announce the message a second
    // time, while alreadyStored still lets the sequence count as received.
    return {EventDisposition::alreadyStored, nullptr};
}

// Searches by event ID first and by the uid made of conversation and sequence second. The first
// search can find a message whose stored sequence differs from the event's, which the second one
// would miss. The caller must have checked that conversation and sequence are set.
ZEMConversationHandler::Message ZEMConversationHandler::findStoredMessage(const ServiceEvent& event) {
    const auto& conversation = event->conversation;
    auto& data = DataManager::instance();
    if (event->eventId) {
        // Through the event-id index; of the few messages with that id, the one of this conversation.
        for (const auto& message : data.queryEntities<QVMessageEntity>(key(QVMessageEntity::Keys::eventId) ==
                                                                       *event->eventId)) {
            // This compares pointers, not IDs, so it matches only when both sides refer to the
            // same entity object.
            if (message->ownerConversation() != conversation) continue;
            QVLOG_DEBUG("Found message for eventID. message: " + message->description() + ", eventID: " +
                        *event->eventId);
            return message;
        }
    }
    QVLOG_TRACE("EventID doesn't exist in DB: " + DebugText::optional(event->eventId));
    const auto uid = QVMessageEntity::buildUID(conversation->handlerId(), *event->sequence);
    return data.queryEntity<QVMessageEntity>(DataManager::uidPredicate(uid));
}

// Creates a message from the event without looking for an existing one; applyContentEvent does
// that lookup beforehand. The work runs in order: time, text, type, creation, then file or form,
// and one save at the end.
ZEMConversationHandler::ContentEventOutcome ZEMConversationHandler::applyNewMessageEvent(const ServiceEvent& event) {
    QVLOG_TRACE("handleNewMessageEvent");
    // Repeated here because handleNewMessageEvent arrives without the checks of applyContentEvent.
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
    platform::foundation::Date messageTime = platform::foundation::Date::now();
    // Without a server timestamp the message keeps the current local time set above.
    if (event->data && event->data->serverTimestamp) {
        const std::int64_t clockDiff = ZEMManager::instance().clockDiff;
        // The integer division drops the fraction towards zero before the conversion to double: a
        // clockDiff of 2700 takes off 2 seconds, and -2700 adds 2. The timestamp's own fraction
        // survives, so 1000.5 with 2700 becomes 998.5.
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
    // The first kind that matches supplies the text. A file gives its caption and an invitation
    // its title, each empty when missing.
    if (const auto* plain = payload->textContent()) {
        text = *plain;
    } else if (fileMessage) {
        isFile = true;
        text = fileMessage->caption.value_or("");
    } else if (invitation) {
        text = invitation->title.value_or("");
    } else if (submission) {
        // A submission carries no text of its own here; it is worded from the title of the stored
        // form. If the form is unknown or untitled the text stays empty, and the message is
        // created all the same.
        if (submission->invitationId) {
            const auto form = formForInvitation(*submission->invitationId);
            if (form && form->title()) {
                text = LanguagesManager::localizedFormat(QVLanguagesKeys::secureFormConsumerSubmissionMessage,
                                                         {*form->title()});
            }
        }
    } else if (card) {
        // Only the flag is set, so a card is stored with empty text.
        isStructuredContent = true;
    }
    const std::string trimmed =
        platform::foundation::Text::trimming(text, platform::foundation::Text::CharacterSet::whitespacesAndNewlines);

    // Message type, with the link a preview is made for.
    std::optional<std::string> linkPreviewURL;
    MessageType type = isMe ? MessageType::user : MessageType::remoteUser;
    // The order of these tests decides the type. A controller's message is typed controller even
    // if it carries a file or a card, but isFile and isStructuredContent stay set, so its file is
    // still prepared and the feature check below still applies.
    if (sender->isController()) {
        type = MessageType::controller;
    } else if (isFile) {
        type = isMe ? MessageType::userPhoto : MessageType::remoteUserPhoto;
    } else if (isStructuredContent) {
        type = isMe ? MessageType::userStructuredContentContainer : MessageType::remoteUserStructuredContentContainer;
    } else if (auto link = MessagingConfig::shared().enableLinkPreview ? StringAdditions::firstURL(trimmed, false)
                                                                       : std::nullopt) {
        linkPreviewURL = std::move(link);
        type = isMe ? MessageType::userLinkPreview : MessageType::remoteUserLinkPreview;
    } else if (*payload->contentType == ContentType::formInvitation) {
        type = MessageType::remoteUserSecureForm;
    }

    // Tested before anything is created, so a card that arrives while the feature is off leaves no
    // message and does not change the conversation's last message.
    if (isStructuredContent && !MessagingConfig::shared().enableStrucutredContent) {
        QVLOG_INFO("Strucutred Content message received but feature is disabled");
        return {};
    }

    auto message = ZEMManager::instance().createTextMessage(conversation, trimmed, std::nullopt, type, messageTime,
                                                            *event->sequence, linkPreviewURL);
    if (!message) return {};
    message->setOwnerConversation(conversation);
    message->setContentType(std::string(rawValue(*payload->contentType)));
    message->setContent(trimmed);
    message->setOwnerUser(sender);
    message->distributionType = event->notificationDistributionType;
    conversation->setLastMessage(trimmed);
    // The event itself shows that the user's own message reached the back end, so it starts as
    // distributed. Messages from others keep the status they were created with.
    if (isMe) message->setStatus(Status::distributed);

    if (isFile && fileMessage) prepareFileOfMessage(message, event);

    if (type == MessageType::remoteUserSecureForm && invitation) {
        // Both IDs are needed to link a form. When one is missing, the message is still stored,
        // only without a form.
        if (!invitation->formId || !invitation->invitationId) {
            QVLOG_INFO("Missing formID and invitationId for form: SecureFormInvitationMessage(formId: " +
                       DebugText::optional(invitation->formId) +
                       ", invitationId: " + DebugText::optional(invitation->invitationId) + ")");
        } else if (auto form = formForInvitation(*invitation->invitationId)) {
            // Reusing the form already stored for this invitation avoids a second one with the
            // same invitation ID, which formForInvitation could then return in place of the first.
            message->setForm(form);
        } else {
            message->setForm(QVFormEntity::createNewForm(*invitation->formId, *invitation->invitationId,
                                                         invitation->title, message));
        }
    } else if (type == MessageType::user && submission) {
        if (submission->invitationId) {
            // A submission never creates a form. It looks up the one stored for the invitation and
            // marks it submitted; if there is none, only the message is added.
            if (auto form = formForInvitation(*submission->invitationId)) {
                form->setState(QVFormEntity::FormState::submitted);
                save(form);
            }
        }
    }

    if (type == MessageType::remoteUserStructuredContentContainer) {
        // The card's stored form belongs to the structured-content layer, which is not part of
        // this build: its parser is never installed, so the event carries no container.
        message->setStructuredContentItemContainer(nullptr);
    }

    // The setters above change the entity in memory, so a new field has to be set before this line
    // to be part of this save.
    save(message);
    return {EventDisposition::applied, message};
}

// Gets the file of a message ready and attaches it when done. Both callbacks capture the message
// and the event by value, which keeps them alive until the work ends, and both save the message
// before calling the event's own callback, so that callback finds the stored state up to date.
void ZEMConversationHandler::prepareFileOfMessage(const Message& message, const ServiceEvent& event) {
    const auto fileMessage = event->event ? event->event->contentAs<GeneralResponse::Event::FileMessage>() : nullptr;
    if (!fileMessage) return;
    QVFileManager::instance().prepareFileFromFileMessage(
        brandUidOf(event->conversation), fileMessage,
        [message, event](const std::shared_ptr<QVFileEntity>& file) {
            message->setFile(file);
            save(message);
            if (event->fileMessageCompletion) event->fileMessageCompletion(message);
        },
        [message, event](const Error& error) {
            // The message is kept when its file cannot be prepared; the error status is what tells
            // it apart from one whose file is still on the way.
            message->setStatus(Status::error);
            save(message);
            if (event->fileMessageFailure) event->fileMessageFailure(error);
        });
}

// MARK: - Accept-status and chat-state events

void ZEMConversationHandler::handleAcceptStatusEvent(const ServiceEvent& event) { applyAcceptStatusEvent(event); }

void ZEMConversationHandler::handleChatStateEvent(const ServiceEvent& event) { applyChatStateEvent(event); }

// Applies one status to every listed message that is in the store, and to the form of each if it
// has one. The checks up front refuse the whole event before any message is touched, so an event
// is not refused halfway through.
ZEMConversationHandler::EventDisposition ZEMConversationHandler::applyAcceptStatusEvent(const ServiceEvent& event) {
    if (!event || !event->conversation) return EventDisposition::refused;
    const auto& conversation = event->conversation;
    if (!conversation->uid()) {
        QVLOG_ERROR("Conversation UID can't be nil!");
        return EventDisposition::refused;
    }
    const auto& payload = event->event;
    // A missing list and a list with an element that cannot be read end the same way: the event is
    // refused as a whole, even if other elements were valid.
    const auto sequences =
        payload && payload->sequenceList ? integerSequences(*payload->sequenceList) : std::nullopt;
    if (!sequences) {
        QVLOG_TRACE("ERROR: Could not get message data from event " + describe(*event));
        return EventDisposition::refused;
    }
    if (!payload->status) {
        QVLOG_TRACE("ERROR: No status received for message publish " + describe(*event));
        return EventDisposition::refused;
    }
    const auto lowered = platform::foundation::CaseFolding::lowercased(*payload->status);
    // One status text is read in two ways, in lower case as a message status and in upper case as
    // a form state: "Accepted" is tried as "accepted" and as "ACCEPTED". Either reading may find
    // no match.
    const auto status = fromRaw<Status>(lowered);
    const auto formState = fromRaw<QVFormEntity::FormState>(platform::foundation::CaseFolding::uppercased(lowered));

    Messages reported;
    auto& data = DataManager::instance();
    // These are the sequences of the messages concerned, not of the event. An event with sequence
    // 12 that lists 9 and 10 changes messages 9 and 10, while 12 is what updateAcceptSequence
    // records.
    for (const auto sequence : *sequences) {
        const auto uid = QVMessageEntity::buildUID(conversation->handlerId(), sequence);
        auto message = data.queryEntity<QVMessageEntity>(DataManager::uidPredicate(uid));
        // Messages not in the store are passed over. With an unknown status every message is,
        // forms included, yet the event still ends as applied, so its sequence is counted and it
        // does not hold a gap open.
        if (!message || !status) continue;
        moveStatusForward(*message, *status);
        reported.push_back(message);
        if (auto form = message->form(); form && formState) {
            form->setState(*formState);
            save(form);
        }
        save(message);
    }
    // Called once for the whole event, after all saves, and also when the list is empty; receivers
    // must cope with no messages.
    if (auto receiver = currentDelegate()) receiver->messagesStatusDidChange(conversation, reported);
    return EventDisposition::applied;
}

ZEMConversationHandler::EventDisposition ZEMConversationHandler::applyChatStateEvent(const ServiceEvent& event) {
    // An event that lacks a conversation or a state is refused, as is one whose state text is
    // unknown, so its sequence is not counted as received.
    if (!event || !event->conversation || !event->event || !event->event->chatState) return EventDisposition::refused;
    const auto& text = *event->event->chatState;
    const auto state = fromRaw<QVConversationEntity::ChatState>(text);
    if (!state) return EventDisposition::refused;
    // A participant going to the background changes nothing.
    if (*state == QVConversationEntity::ChatState::Background) return EventDisposition::applied;
    const auto& conversation = event->conversation;
    conversation->chatState = *state;
    save(conversation);
    // The state is saved whoever sent it, but the delegate hears only of other participants. An
    // event without a sender is saved and not reported. The receiver gets the text as it arrived,
    // not the parsed value.
    if (event->sender && !event->sender->isMe()) {
        if (auto receiver = currentDelegate()) receiver->chatStateDidChange(conversation, text);
    }
    return EventDisposition::applied;
}

}  // namespace orvanta
