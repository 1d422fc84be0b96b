/*
 * Parses the consumer-side conversation changes into typed objects. The constructor walks
 * body.changes and calls exResultFrom for each result, which hands the nested details to
 * ConversationDetails and the last event to lastEventFrom and then eventFrom. Nested objects that
 * are missing become null pointers without dropping the change around them. A malformed changes
 * list is logged, yet a body is still produced.
 */
#include "protocol/notifications/ExConversationChangeNotification.h"

#include "protocol/ConversationDetails.h"
#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using Json = nlohmann::json;
using ExNotification = ExConversationChangeNotification;

// Type and content are read independently: an event with a "message" string but no "contentType"
// keeps its text and has no content type.
std::shared_ptr<GeneralResponse::Event> eventFrom(const Json& e) {
    std::optional<ContentType> contentType;
    if (auto raw = ProtocolJson::string(e, "contentType")) contentType = fromRaw<ContentType>(*raw);
    GeneralResponse::Event::Content content;
    // Without a "message" string, content keeps its default-constructed state.
    if (auto message = ProtocolJson::string(e, "message")) content = std::move(*message);
    return std::make_shared<GeneralResponse::Event>(ProtocolJson::string(e, "type"), contentType, std::move(content),
                                                    ProtocolJson::string(e, "chatState"),
                                                    ProtocolJson::string(e, "status"),
                                                    ProtocolJson::arrayCopy(e, "sequenceList"));
}

std::shared_ptr<ExNotification::LastContentEventNotification> lastEventFrom(const Json& last) {
    // "originatorPId" takes precedence, and "originatorId" is read only when the first yields no
    // string. The test is for presence, so both being sent, say "p7" and "u7", gives "p7".
    auto originatorId = ProtocolJson::string(last, "originatorPId");
    if (!originatorId) originatorId = ProtocolJson::string(last, "originatorId");
    const Json* event = ProtocolJson::object(last, "event");
    return std::make_shared<ExNotification::LastContentEventNotification>(
        ProtocolJson::integer(last, "sequence"), std::move(originatorId), ProtocolJson::date(last, "serverTimestamp"),
        event == nullptr ? nullptr : eventFrom(*event), ProtocolJson::string(last, "dialogId"));
}

// Each nested part is optional on its own, so a result may have details without a last event, or
// the reverse.
std::shared_ptr<ExNotification::Result> exResultFrom(const Json& result) {
    const Json* details = ProtocolJson::object(result, "conversationDetails");
    const Json* last = ProtocolJson::object(result, "lastContentEventNotification");
    // effectiveTTR is read as a plain number and keeps its received unit, while lastUpdateTime
    // goes through the date conversion.
    return std::make_shared<ExNotification::Result>(
        ProtocolJson::string(result, "convId"), ProtocolJson::number(result, "effectiveTTR"),
        details == nullptr ? nullptr : ConversationDetails::fromJsonDict(*details),
        last == nullptr ? nullptr : lastEventFrom(*last), ProtocolJson::objectCopy(result, "numberOfunreadMessages"),
        ProtocolJson::date(result, "lastUpdateTime"));
}

}  // namespace

ExConversationChangeNotification::ExConversationChangeNotification(const Json& jsonDict) : GeneralResponse(jsonDict) {
    const Json* bodyObject = ProtocolJson::object(jsonDict, "body");
    if (bodyObject == nullptr) return;
    std::vector<std::shared_ptr<Change>> changes;
    const Json* elements = ProtocolJson::objectArray(*bodyObject, "changes");
    // Only a member that is present, not null and still no list of objects is reported. With
    // "changes": 5 a line is logged, whereas a missing or null "changes" stays silent; all three
    // give a body with an empty list.
    if (elements == nullptr && ProtocolJson::member(*bodyObject, "changes") != nullptr &&
        !ProtocolJson::member(*bodyObject, "changes")->is_null()) {
        DroppedMember::log("the conversation changes", "body.changes", DroppedMember::notObjectList);
    }
    if (elements != nullptr) {
        changes.reserve(elements->size());
        for (const Json& element : *elements) {
            // The change is added even without a "result" object, which keeps the list aligned
            // with the received elements.
            const Json* result = ProtocolJson::object(element, "result");
            changes.push_back(std::make_shared<Change>(ProtocolJson::string(element, "type"),
                                                       result == nullptr ? nullptr : exResultFrom(*result)));
        }
    }
    body = std::make_shared<Body>(ProtocolJson::string(*bodyObject, "subscriptionId"), std::move(changes));
}

std::string ExConversationChangeNotification::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.ExConversationChangeNotification.Body");
}

}  // namespace orvanta
