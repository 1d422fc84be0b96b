/*
 * Turns conversation and event records into the JSON that goes out to clients. Some functions wrap
 * a finished body in an envelope, others build the bodies; change combines conversationDetails,
 * effectiveTTR and the latest content event into one entry. Optional values that are unset are
 * left out rather than sent as null. The only shared state is the strict flag, which response
 * alone reads.
 */
#include "tools/backend/ProtocolMessages.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace orvanta::backend {

using nlohmann::json;

namespace {
// Process-wide, so setting it changes later answers on every thread; notifications and errors keep
// their shape.
std::atomic<bool> strictEnvelopes{false};
}  // namespace

void ProtocolMessages::setStrict(bool strict) { strictEnvelopes = strict; }

json ProtocolMessages::response(std::string_view type, std::string_view reqId, json body) {
    if (strictEnvelopes) return json{{"body", std::move(body)}, {"reqId", std::string(reqId)}, {"kind", "resp"}};
    return json{{"kind", "resp"},
                {"reqId", std::string(reqId)},
                {"code", 200},
                {"type", std::string(type)},
                {"body", std::move(body)}};
}

json ProtocolMessages::notification(std::string_view type, json body) {
    return json{{"kind", "notification"}, {"type", std::string(type)}, {"body", std::move(body)}};
}

// Not an envelope: it has neither "kind" nor "reqId", so the text alone does not tell which
// request was refused.
json ProtocolMessages::error(int status, std::string_view reason) {
    return json{{"Success", false}, {"code", status}, {"reason", std::string(reason)}};
}

json ProtocolMessages::contentEventBody(const ConversationRecord& conversation, const EventRecord& event) {
    // Events are kept as JSON text and parsed again here, so that "event" is nested as an object
    // and not sent as a quoted string. Text that does not parse becomes {}, which keeps the member
    // present.
    auto parsed = platform::foundation::json::parse(event.eventJson);
    return json{{"sequence", event.sequence},
                {"originatorId", event.originatorId},
                {"originatorMetadata", {{"id", event.originatorId}, {"role", event.role}}},
                {"serverTimestamp", event.serverTimestamp},
                {"event", parsed ? std::move(*parsed) : json::object()},
                {"dialogId", conversation.dialogId},
                {"eventId", event.eventId}};
}

// Matches the content event body without "sequence" and "eventId"; the inner event is built from
// the state given, as there is no stored text to parse.
json ProtocolMessages::chatStateEventBody(const ConversationRecord& conversation, const std::string& originatorId,
                                          const std::string& role, const std::string& chatState,
                                          std::int64_t serverTimestamp) {
    return json{{"originatorId", originatorId},
                {"originatorMetadata", {{"id", originatorId}, {"role", role}}},
                {"serverTimestamp", serverTimestamp},
                {"event", {{"type", "ChatStateEvent"}, {"chatState", chatState}}},
                {"dialogId", conversation.dialogId}};
}

json ProtocolMessages::conversationDetails(const ConversationRecord& conversation,
                                           std::optional<std::int64_t> offHoursUntil) {
    // The same people are listed twice, by role here and as a flat list for the dialog. Consumer
    // c, agent a and controller b give {"CONSUMER":[c],"ASSIGNED_AGENT":[a],"CONTROLLER":[b]} and
    // [c,a,b], so a new role has to go into both. A role that nobody holds has no member at all.
    json participants{{"CONSUMER", json::array({conversation.consumerId})}};
    json dialogParticipants = json::array({conversation.consumerId});
    if (conversation.assignedAgent) {
        participants["ASSIGNED_AGENT"] = json::array({*conversation.assignedAgent});
        dialogParticipants.push_back(*conversation.assignedAgent);
    }
    if (!conversation.controllers.empty()) {
        participants["CONTROLLER"] = conversation.controllers;
        for (const auto& controller : conversation.controllers) dialogParticipants.push_back(controller);
    }
    // A conversation has a single dialog that shares its id, so "convId" and "dialogId" are equal.
    // The explicit json::array calls matter: from bare braces the library decides by itself
    // between an array and an object.
    json details{{"convId", conversation.dialogId},
                 {"skillId", "-1"},
                 {"participants", std::move(participants)},
                 {"dialogs", json::array({json{{"dialogId", conversation.dialogId},
                                               {"participants", std::move(dialogParticipants)},
                                               {"dialogType", "MAIN"},
                                               {"channelType", "MESSAGING"},
                                               {"open", conversation.isOpen()}}})},
                 {"brandId", conversation.brandId},
                 {"state", conversation.state},
                 {"startTs", conversation.startTs},
                 {"metaDataLastUpdateTs", conversation.lastUpdateTime},
                 {"firstConversation", conversation.firstConversation},
                 {"ttr", {{"ttrType", conversation.ttrType}, {"value", conversation.ttrValue}}}};
    if (conversation.closeReason) details["closeReason"] = *conversation.closeReason;
    if (conversation.csat) {
        // The stored survey is JSON text; it is nested once parsed, and left out when it does not
        // parse.
        if (auto asked = platform::foundation::json::parse(*conversation.csat)) details["csat"] = std::move(*asked);
    }
    if (conversation.endTs) details["endTs"] = *conversation.endTs;
    if (conversation.manualETTR) details["manualETTR"] = *conversation.manualETTR;
    // No clock is consulted: the end time given is reported as it is for an open conversation, and
    // a closed one gets no delay.
    if (offHoursUntil && conversation.isOpen()) {
        details["delay"] = {{"type", "OFF_HOURS"}, {"tillWhen", *offHoursUntil}};
    }
    return details;
}

std::optional<std::int64_t> ProtocolMessages::effectiveTTR(const ConversationRecord& conversation,
                                                           std::optional<std::int64_t> offHoursUntil,
                                                           std::int64_t nowMillis) {
    if (!conversation.isOpen()) return std::nullopt;
    // Tested before the waiting time, so an off-hours end still ahead is the answer whether or not
    // the consumer waits. One that has passed falls through to the next rule.
    if (offHoursUntil && *offHoursUntil > nowMillis) return offHoursUntil;
    // awaitingSince is in milliseconds and ttrValue in seconds: 1,000,000 with a ttrValue of 600
    // gives 1,600,000. An awaitingSince of zero means that nobody waits.
    if (conversation.awaitingSince > 0) return conversation.awaitingSince + conversation.ttrValue * 1000;
    return std::nullopt;
}

json ProtocolMessages::change(const ConversationRecord& conversation, std::optional<std::int64_t> offHoursUntil,
                              std::int64_t nowMillis) {
    json result{{"convId", conversation.dialogId},
                {"conversationDetails", conversationDetails(conversation, offHoursUntil)},
                {"numberOfunreadMessages", json::object()},
                {"lastUpdateTime", conversation.lastUpdateTime}};
    if (const auto ttr = effectiveTTR(conversation, offHoursUntil, nowMillis)) result["effectiveTTR"] = *ttr;
    // Goes from the last event backwards and stops at the first content event, so accept statuses
    // after it do not hide it. Without one, the member is absent.
    for (auto it = conversation.events.rbegin(); it != conversation.events.rend(); ++it) {
        auto event = platform::foundation::json::parse(it->eventJson);
        // Text that does not parse is skipped, but value throws on JSON that is not an object, so
        // stored events must be objects.
        if (!event || event->value("type", "") != "ContentEvent") continue;
        result["lastContentEventNotification"] = {{"sequence", it->sequence},
                                                  {"originatorId", it->originatorId},
                                                  {"serverTimestamp", it->serverTimestamp},
                                                  {"event", std::move(*event)},
                                                  {"dialogId", conversation.dialogId}};
        break;
    }
    return json{{"type", "UPSERT"}, {"result", std::move(result)}};
}

}  // namespace orvanta::backend
