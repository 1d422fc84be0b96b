#include "engine/publish/EventPublisher.h"

#include "engine/handler/HandlerContext.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "foundation/constants/ContentType.h"
#include "foundation/constants/Fields.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/UUID.h"
#include "protocol/responses/PublishEvent.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/objects/ORVMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <utility>

namespace orvanta {

namespace {

using MessageType = QVMessageEntity::MessageType;
using EventType = MessagingServiceEvent::MessagingServiceEventType;
using ReportState = QVMessageEntity::ReportState;

// The member of a status report that carries the caller's metadata (a card's action, say).
constexpr const char* METADATA = "metadata";

// What a caller hears for messages whose reports the back end refused for good earlier: nothing
// was sent for them.
platform::foundation::Error refusedBefore() {
    return Utils::createError(MessagingErrorDomain, static_cast<long>(QVMessagingSDKErrorCode::messageSentError),
                              "Status report not sent: the back end refused the reports of the message before");
}

}  // namespace

nlohmann::json EventPublisher::createMessageContentEvent(const Message& message,
                                                         const nlohmann::json& messageEventContent,
                                                         const std::optional<std::string>& /*preview*/,
                                                         const std::optional<std::string>& contentType) {
    // A message stored without an id (by an older version) gets one now and keeps it.
    std::string eventId;
    if (const auto existing = message->eventId()) {
        eventId = *existing;
    } else {
        eventId = platform::foundation::UUID().uuidString();
        message->setEventId(eventId);
    }
    // Saved before the event can leave: after a crash the resend must carry the same id.
    DataManager::instance().saveData(message);
    return nlohmann::json{{Fields::CONTENT_TYPE, contentType ? *contentType : message->contentType().value_or("")},
                          {Fields::MESSAGE, messageEventContent},
                          {Fields::EVENT_TYPE, std::string(rawValue(EventType::ContentEvent))},
                          {Fields::EVENTID, eventId}};
}

bool EventPublisher::isPublishableEvent(const nlohmann::json& event) {
    if (!event.is_object()) return false;
    const auto type = event.find(Fields::EVENT_TYPE);
    if (type == event.end() || !type->is_string()) return false;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == rawValue(EventType::AcceptStatusEvent)) {
        const auto status = event.find(Fields::STATUS);
        const auto sequences = event.find(Fields::SEQUENCE_LIST);
        return status != event.end() && status->is_string() && sequences != event.end() && sequences->is_array();
    }
    if (kind == rawValue(EventType::ContentEvent)) {
        const auto message = event.find(Fields::MESSAGE);
        return message != event.end() && (message->is_string() || message->is_object());
    }
    return false;
}

void EventPublisher::publishMessagingEvent(const Conversation& conversation, EventType type, nlohmann::json event,
                                           const std::optional<nlohmann::json>& metadata,
                                           const std::string& userID, PublishCompletion publishCompletion,
                                           Failure publishFailure, std::optional<double> timeout) {
    QVLOG_DEBUG("publishMessagingEvent");
    const auto to = addressOf(conversation);
    if (!to) return;
    publishMessagingEvent(*to, type, std::move(event), metadata, userID, std::move(publishCompletion),
                          std::move(publishFailure), timeout);
}

std::optional<EventPublisher::Address> EventPublisher::addressOf(const Conversation& conversation) {
    if (!conversation) return std::nullopt;
    const auto dialogId = conversation->uid();
    if (!dialogId) return std::nullopt;
    const auto brand = conversation->ownerBrand();
    return Address{brand ? brand->uid() : std::string(), *dialogId};
}

void EventPublisher::publishMessagingEvent(const Address& to, EventType type, nlohmann::json event,
                                           const std::optional<nlohmann::json>& metadata, const std::string& userID,
                                           PublishCompletion publishCompletion, Failure publishFailure,
                                           std::optional<double> timeout) {
    const std::string& brandId = to.brandId;
    const std::optional<std::string> dialogId = to.dialogId;
    const auto socket = context_.socket;
    if (!socket) return;
    if (event.is_object()) event[Fields::EVENT_TYPE] = std::string(rawValue(type));
    if (!isPublishableEvent(event)) {
        QVLOG_WARNING("publishMessagingEvent: an event of kind " + std::string(rawValue(type)) +
                      " without its members is not sent");
        return;
    }

    // The envelope carries the event's own id: the stream's echo of the event must find the
    // message that holds it, also when the echo comes before the answer. The id goes in the
    // envelope, not in the event.
    std::optional<std::string> eventId;
    if (const auto found = event.find(Fields::EVENTID); found != event.end()) {
        if (found->is_string()) eventId = found->get<std::string>();
        event.erase(found);
    }
    if (metadata && !metadata->is_null()) event[METADATA] = *metadata;
    // A plain text keeps the text envelope; every other event goes as it was built.
    const bool isText = type == EventType::ContentEvent && event[Fields::MESSAGE].is_string() &&
                        event.value(Fields::CONTENT_TYPE, std::string()) == rawValue(ContentType::text) &&
                        !event.contains(METADATA);
    const ORVMessage envelope =
        isText ? ORVMessage(brandId, *dialogId, userID, event[Fields::MESSAGE].get<std::string>(), eventId)
               : ORVMessage::forEvent(brandId, *dialogId, userID, event, eventId);
    socket->send(envelope, timeout, [publishCompletion = std::move(publishCompletion),
                            publishFailure = std::move(publishFailure)](const DictRequestResults& results) {
        if (results.isSuccess()) {
            if (publishCompletion) publishCompletion(PublishEvent(results.value()));
        } else if (publishFailure) {
            publishFailure(results.errorValue().value_or(makeMessagingError(QVMessagingSDKErrorCode::general)));
        }
    });
}

void EventPublisher::updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                                const std::optional<nlohmann::json>& metadata,
                                                MessagePublishStatus status, Completion completion, Failure failure) {
    updateMessagePublishStatus(
        conversation, messages, metadata, status,
        [completion = std::move(completion), failure = std::move(failure)](const ReportOutcome& outcome) {
            if (outcome.unanswered.empty()) {
                if (completion) completion();
            } else if (failure) {
                failure(outcome.error.value_or(makeMessagingError(QVMessagingSDKErrorCode::general)));
            }
        });
}

void EventPublisher::updateMessagePublishStatus(const Conversation& conversation, const Messages& messages,
                                                const std::optional<nlohmann::json>& metadata,
                                                MessagePublishStatus status, Reported reported) {
    Messages reportable;
    for (const auto& message : messages) {
        if (!message) continue;
        if (QVMessageEntity::messageTypeFromStored(message->messageType().value_or(std::string())) ==
            MessageType::localSystem) {
            continue;
        }
        reportable.push_back(message);
    }
    if (reportable.empty()) {
        if (reported) reported({});
        return;
    }

    const auto owner = reportable.front()->ownerConversation();
    const auto conversationUid = owner ? owner->uid() : std::nullopt;
    if (!conversationUid) return;

    const bool accept = status == MessagePublishStatus::Accepted;
    const bool read = status == MessagePublishStatus::Read;
    StatusReportQueue::Sequences sequences;
    // The messages named in the report, by sequence, and those whose reports the back end refused
    // for good before: nothing is sent for them.
    std::vector<std::pair<std::int64_t, Message>> named;
    Messages refused;
    // Messages whose ACCEPT was asked and is not answered yet: their READ waits for it.
    Messages acceptFirst;
    bool marked = false;
    for (const auto& message : reportable) {
        if (!message->uid()) continue;
        const auto messageOwner = message->ownerConversation();
        if (!messageOwner || messageOwner->uid() != conversationUid) continue;
        // A uid without a decimal sequence (a failed send) has nothing to report.
        const auto sequence = message->sequence();
        if (!sequence) continue;
        const auto state = message->reportState();
        if ((accept || read) && state == ReportState::refused) {
            refused.push_back(message);
            continue;
        }
        if (accept && state != ReportState::awaitingAccept) {
            // Kept with the message until answered: a restart asks it again.
            message->setReportState(ReportState::awaitingAccept);
            marked = true;
        }
        // An ACCEPT the back end told of itself (the message is accepted or read) passed too.
        const auto current = message->status();
        const bool acceptPassed = current == QVMessageEntity::MessageStatus::accepted ||
                                  current == QVMessageEntity::MessageStatus::read;
        if (read && state == ReportState::awaitingAccept && !acceptPassed) acceptFirst.push_back(message);
        sequences.push_back(*sequence);
        named.emplace_back(*sequence, message);
    }
    if (marked) ManagedObjectAdditions::saveContext(reportable.front());
    const auto tell = [named, refused, reported](const StatusReportQueue::Outcome& outcome) {
        if (!reported) return;
        ReportOutcome told;
        told.error = outcome.error;
        const std::set<std::int64_t> answered(outcome.answered.begin(), outcome.answered.end());
        for (const auto& [sequence, message] : named) {
            (answered.contains(sequence) ? told.answered : told.unanswered).push_back(message);
        }
        if (!refused.empty()) {
            told.unanswered.insert(told.unanswered.end(), refused.begin(), refused.end());
            if (!told.error) told.error = refusedBefore();
        }
        reported(told);
    };
    // Nothing left to report: an empty report would tell the back end nothing.
    if (sequences.empty()) {
        tell({});
        return;
    }
    // The ACCEPT goes first (or is already on its way): the READ queues behind it.
    if (!acceptFirst.empty()) {
        updateMessagePublishStatus(conversation, acceptFirst, std::nullopt, MessagePublishStatus::Accepted,
                                   Reported());
    }

    const std::string statusName(rawValue(status));
    // ACCEPT and READ are states a message reaches once; another report (a click's ACTION, a
    // form's view) or one with the caller's metadata says something of its own each time.
    const bool joinable = (accept || read) && (!metadata || metadata->is_null());
    auto send = [this, conversation, owner, statusName, metadata, accept, read, userID = context_.localUserID()](
                    const StatusReportQueue::Sequences& names, StatusReportQueue::Answered answered) {
        // Without a transport the report goes nowhere and nothing answers it.
        if (!context_.socket || !conversation || !conversation->uid()) return false;
        nlohmann::json event{{Fields::SEQUENCE_LIST, names}, {Fields::STATUS, statusName}};
        // What the answer says of the reported messages is kept with them before anyone hears it.
        auto settled = [owner, names, accept, read, answered](const std::optional<Error>& error) {
            if (accept || read) keepReportState(owner, names, accept, error);
            answered(error);
        };
        publishMessagingEvent(
            conversation, EventType::AcceptStatusEvent, std::move(event), metadata, userID,
            [settled](const PublishEvent&) { settled(std::nullopt); },
            [settled](const Error& error) { settled(error); });
        return true;
    };
    reports_.enqueue(*conversationUid, statusName, std::move(sequences), joinable, std::move(send), tell);
}

void EventPublisher::keepReportState(const Conversation& conversation, const StatusReportQueue::Sequences& sequences,
                                     bool accept, const std::optional<Error>& error) {
    if (!conversation || !ManagedObjectAdditions::isValid(*conversation)) return;
    using Refusal = StatusReportQueue::Refusal;
    const auto refusal = error ? std::optional<Refusal>(StatusReportQueue::classify(*error)) : std::nullopt;
    std::optional<ReportState> kept;
    if (!refusal || refusal == Refusal::closed) {
        // Answered, or refused because the conversation is closed: no ACCEPT is owed any more (the
        // queue ends a closed conversation's reports). A READ answered changes nothing here.
        if (!accept) return;
    } else if (refusal == Refusal::final) {
        // Refused for good: neither report of these messages is sent again, also after a restart.
        kept = ReportState::refused;
    } else {
        return;
    }
    auto& data = DataManager::instance();
    Messages changed;
    for (const auto sequence : sequences) {
        const auto uid = QVMessageEntity::buildUID(conversation->handlerId(), sequence);
        const auto message = data.queryEntity<QVMessageEntity>(DataManager::uidPredicate(uid));
        if (!message || message->ownerConversation() != conversation || message->reportState() == kept) continue;
        message->setReportState(kept);
        changed.push_back(message);
    }
    if (!changed.empty()) ManagedObjectAdditions::saveContext(changed.front());
}

}  // namespace orvanta
