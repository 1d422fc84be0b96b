/*
 * Builds a ConversationDetails from the back end's JSON object and renders one as text for log
 * lines. fromJsonDict() needs only "convId": without it the drop is logged and null returned
 * before anything else is read. The other members are read independently, so a bad one does not
 * stop the rest. description() works on the finished object and leaves the formatting of optional
 * values to DebugText.
 */
#include "protocol/ConversationDetails.h"

#include "protocol/DebugText.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseTTR.h"
#include "protocol/ProtocolJson.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using Json = nlohmann::json;

std::shared_ptr<ConversationDetails::Participants> participantsFrom(const Json& jsonDict) {
    const Json* roles = ProtocolJson::object(jsonDict, "participantsPId");
    // The fallback replaces the whole object, not single roles: once "participantsPId" is an
    // object, a role missing from it stays absent even if "participants" lists it.
    if (roles == nullptr) roles = ProtocolJson::object(jsonDict, "participants");
    if (roles == nullptr) return nullptr;
    return std::make_shared<ConversationDetails::Participants>(
        ProtocolJson::stringArray(*roles, "ASSIGNED_AGENT"), ProtocolJson::stringArray(*roles, "CONSUMER"),
        ProtocolJson::stringArray(*roles, "MANAGER"), ProtocolJson::stringArray(*roles, "READER"),
        ProtocolJson::stringArray(*roles, "CONTROLLER"));
}

}  // namespace

std::shared_ptr<ConversationDetails> ConversationDetails::fromJsonDict(const Json& jsonDict) {
    auto conversationID = ProtocolJson::string(jsonDict, "convId");
    if (!conversationID) {
        // The logged reason tells an absent or null id from one of another type, such as a number,
        // which is reported as not text.
        DroppedMember::log("the conversation details", "convId",
                           DroppedMember::reason(ProtocolJson::member(jsonDict, "convId"), DroppedMember::notText));
        return nullptr;
    }
    auto details = std::make_shared<ConversationDetails>(std::move(*conversationID));
    details->skillId = ProtocolJson::string(jsonDict, "skillId");
    details->participants = participantsFrom(jsonDict);
    details->dialogs = ProtocolJson::arrayCopy(jsonDict, "dialogs");
    details->brandId = ProtocolJson::string(jsonDict, "brandId");
    details->state = ProtocolJson::string(jsonDict, "state");
    details->closeReason = ProtocolJson::string(jsonDict, "closeReason");
    // "AGENT" and "SYSTEM" both give true; "CONSUMER" and an absent reason give false. The
    // comparison is exact, so "consumer" in lower case would count as true. It must follow the
    // reading of closeReason.
    details->isClosedByAgent = details->closeReason && *details->closeReason != CloseReason::CLOSE_REASON_CONSUMER;
    details->startTs = ProtocolJson::date(jsonDict, "startTs");
    details->endTs = ProtocolJson::date(jsonDict, "endTs");
    details->firstConversation = ProtocolJson::boolean(jsonDict, "firstConversation");
    details->csatRate = ProtocolJson::integer(jsonDict, "csatRate");
    details->csatResolutionConfirmation = ProtocolJson::boolean(jsonDict, "csatResolutionConfirmation");
    details->metaDataLastUpdateTs = ProtocolJson::date(jsonDict, "metaDataLastUpdateTs");
    // Stays null unless "ttr" is an object, so test the pointer before use; the same holds for
    // delay and csat below.
    if (const Json* ttr = ProtocolJson::object(jsonDict, "ttr")) {
        details->ttr = std::make_shared<GeneralResponse::TTR>(ProtocolJson::string(*ttr, "ttrType"),
                                                              ProtocolJson::integer(*ttr, "value"));
    }
    if (const Json* delay = ProtocolJson::object(jsonDict, "delay")) {
        details->delay = std::make_shared<GeneralResponse::Delay>(ProtocolJson::string(*delay, "type"),
                                                                  ProtocolJson::number(*delay, "tillWhen"));
    }
    // Kept as received, in milliseconds, while the timestamps above are in seconds: the same
    // moment is 1000 here for 1 there, so convert before comparing.
    details->manualETTR = ProtocolJson::number(jsonDict, "manualETTR");
    details->topic = ProtocolJson::string(jsonDict, "topic");
    details->note = ProtocolJson::string(jsonDict, "note");
    // The survey object is kept apart from the top-level csatRate and csatResolutionConfirmation
    // read above; neither fills in for the other.
    if (const Json* csat = ProtocolJson::object(jsonDict, "csat")) {
        details->csat = std::make_shared<CSAT>(ProtocolJson::integer(*csat, "csatRate"),
                                               ProtocolJson::boolean(*csat, "csatResolutionConfirmation"),
                                               ProtocolJson::string(*csat, "status"));
    }
    return details;
}

std::string ConversationDetails::description() const {
    // The id is always present and is written bare, while an optional text is wrapped and quoted:
    // conversationID = c1, but skillId = Optional("s1").
    std::string out = "ConversationDetails:\n conversationID = " + conversationID;
    out += ",\n skillId = " + DebugText::optional(skillId);
    // Shows only whether participants exist, through a fixed class text, so their ids do not
    // appear in the output.
    out += ",\n participants = " +
           DebugText::wrapped(participants != nullptr, "OrvantaMessaging.ConversationDetails.Participants");
    // The pointer is tested before the call because wrapped() needs its text ready made: passing
    // the test as its first argument would still dereference a null dialogs. The ttr and delay
    // lines below do the same.
    out += ",\n dialogs = " +
           (dialogs ? DebugText::wrapped(true, platform::foundation::json::stringify(*dialogs)) : std::string("nil"));
    out += ",\n brandId = " + DebugText::optional(brandId);
    out += ",\n state = " + DebugText::optional(state);
    out += ",\n closeReason = " + DebugText::optional(closeReason);
    out += ",\n startTs = " + DebugText::optionalDate(startTs);
    out += ",\n endTs = " + DebugText::optionalDate(endTs);
    out += ",\n metaDataLastUpdateTs = " + DebugText::optionalDate(metaDataLastUpdateTs);
    out += ",\n firstConversation = " + DebugText::optional(firstConversation);
    out += ",\n csatRate = " + DebugText::optional(csatRate);
    out += ",\n ttr = " + (ttr ? DebugText::wrapped(true, ttr->description()) : std::string("nil"));
    out += ",\n delay = " + (delay ? DebugText::wrapped(true, delay->description()) : std::string("nil"));
    // The label in the output is manualTTR, so search logs for that text rather than the field's
    // name.
    out += ",\n manualTTR = " + DebugText::optional(manualETTR);
    out += ",\n topic = " + DebugText::optional(topic);
    out += ",\n note = " + DebugText::optional(note);
    out += ",\n csatResolutionConfirmation = " + DebugText::optional(csatResolutionConfirmation);
    out += ",\n isClosedByAgent = ";
    out += isClosedByAgent ? "true" : "false";
    return out;
}

}  // namespace orvanta
