/*
 * Turns a received message body into an in-memory event, or into null when something needed is
 * missing. fromData checks body, event, type text and conversation uid in that order and stops at
 * the first gap, so one call reports one cause. The constructor does no checks and copies event
 * and eventId out of the body. The two text tables back rawValue and fromRaw, and bodyDescription
 * builds the text of the log lines.
 */
#include "persistence/events/MessagingServiceEvent.h"

#include "foundation/constants/RawTextTable.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "protocol/DebugText.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"

#include <utility>

namespace orvanta {

namespace {

using EventType = MessagingServiceEvent::MessagingServiceEventType;
using DistributionType = MessagingServiceEvent::NotificationDistributionType;

// Entries follow the order of the enum's cases. The fourth differs from its case name:
// "RichContentEvent" is the text of StructuredContentEvent, so a body that says
// "StructuredContentEvent" matches no case.
constexpr RawTextTable<EventType, 4> kEventTypeTexts(
    {"AcceptStatusEvent", "ChatStateEvent", "ContentEvent", "RichContentEvent"});
constexpr RawTextTable<DistributionType, 2> kDistributionTexts({"query", "realtime"});

constexpr const char* kFromDataFunction = "init(fromData:conversation:distributionType:sender:)";

// The line number comes from the caller, because __LINE__ written in here would name this helper
// for every message.
void logInfo(const std::string& text, long line) {
    if (!LogsManager::passes(LogLevel::INFO)) return;
    LogsManager::instance().log(text, LogLevel::INFO, __FILE__, kFromDataFunction, line);
}

}  // namespace

MessagingServiceEvent::MessagingServiceEvent(MessagingServiceEventType messagingServiceEventType,
                                             std::shared_ptr<GeneralResponse::ContentEventBody> data,
                                             std::shared_ptr<QVConversationEntity> conversation,
                                             std::shared_ptr<QVUserEntity> sender, std::optional<std::int64_t> sequence,
                                             NotificationDistributionType notificationDistributionType)
    : messagingServiceEventType(messagingServiceEventType),
      notificationDistributionType(notificationDistributionType),
      data(std::move(data)),
      conversation(std::move(conversation)),
      sequence(sequence),
      sender(std::move(sender)) {
    // The bare name data would mean the parameter, which was moved from in the initializer list
    // and is now null; this-> reaches the member. Without a body, event and eventId stay empty.
    if (this->data) {
        event = this->data->event;
        eventId = this->data->eventId;
    }
}

std::shared_ptr<MessagingServiceEvent> MessagingServiceEvent::fromData(
    const std::shared_ptr<GeneralResponse::ContentEventBody>& data, const std::shared_ptr<QVConversationEntity>& conversation,
    NotificationDistributionType distributionType, const std::shared_ptr<QVUserEntity>& sender) {
    if (!data) return failure();
    // The id is taken from the resolved conversation, not from the body's own dialogId. A null
    // conversation and one without uid both end as nothing here and are refused by the same check
    // below.
    const std::optional<std::string> dialogId = conversation ? conversation->uid() : std::nullopt;
    if (!data->event) {
        logInfo("ERROR: OnlineEvent has no event field " + bodyDescription(*data), __LINE__);
        DroppedMember::log("a received event", "event", DroppedMember::missing);
        return failure();
    }
    // Two different gaps become the same empty result: no type text at all, and a text that is in
    // no table entry. Testing the text first also keeps the dereference valid.
    const auto type = data->event->type ? fromRaw<MessagingServiceEventType>(*data->event->type) : std::nullopt;
    if (!type) {
        logInfo("ERROR: OnlineEvent has no event type " + bodyDescription(*data), __LINE__);
        // The INFO line reads the same for both gaps, so the reason is told apart here: an event
        // without type text is logged as missing, one with a text such as "OtherEvent" as
        // unknownEventType.
        DroppedMember::log("a received event", "event.type",
                           data->event->type ? DroppedMember::unknownEventType : DroppedMember::missing);
        return failure();
    }
    // Checked last, so a body that also lacks an event or a known type is reported for that
    // instead.
    if (!dialogId) {
        logInfo("ERROR: OnlineEvent has no event type dialogId " + bodyDescription(*data), __LINE__);
        return failure();
    }
    // Past the checks the body, its event, the type and the conversation are all present. The
    // sender is not checked, so it may be null, and the sequence may be empty.
    return std::make_shared<MessagingServiceEvent>(*type, data, conversation, sender, data->sequence,
                                                   distributionType);
}

// Absent fields are written out through DebugText and not skipped, so each line has the same
// fields in the same order. Content appears only as hasContent true or false, which keeps message
// text out of the logs.
std::string MessagingServiceEvent::bodyDescription(const GeneralResponse::ContentEventBody& data) {
    std::string text = "ContentEventBody(sequence: " + DebugText::optional(data.sequence) +
                       ", eventId: " + DebugText::optional(data.eventId) +
                       ", dialogId: " + DebugText::optional(data.dialogId) +
                       ", originatorId: " + DebugText::optional(data.originatorId) +
                       ", serverTimestamp: " + DebugText::optionalDate(data.serverTimestamp) + ", event: ";
    // fromData calls this for bodies without an event as well, so the event must be tested before
    // its fields are read. The closing bracket here ends the body; the return below needs two, one
    // for the event and one for the body.
    if (!data.event) return text + std::string(DebugText::nil) + ")";
    const auto contentType = data.event->contentType;
    return text + "Event(type: " + DebugText::optional(data.event->type) + ", contentType: " +
           DebugText::optional(contentType ? std::optional<std::string>(std::string(rawValue(*contentType)))
                                           : std::nullopt) +
           ", hasContent: " + (data.event->hasContent() ? "true" : "false") + "))";
}

std::string_view rawValue(MessagingServiceEvent::MessagingServiceEventType value) { return kEventTypeTexts.text(value); }
std::string_view rawValue(MessagingServiceEvent::NotificationDistributionType value) {
    return kDistributionTexts.text(value);
}

template <>
std::optional<MessagingServiceEvent::MessagingServiceEventType> fromRaw<MessagingServiceEvent::MessagingServiceEventType>(
    std::string_view text) {
    // The reverse of rawValue over the same table, so a text written by one is read back by the
    // other; a text outside the table gives nothing.
    return kEventTypeTexts.find(text);
}
template <>
std::optional<MessagingServiceEvent::NotificationDistributionType>
fromRaw<MessagingServiceEvent::NotificationDistributionType>(std::string_view text) {
    return kDistributionTexts.find(text);
}

}  // namespace orvanta
