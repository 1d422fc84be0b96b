/*
 * Turns one received JSON message into a typed tree of body, changes, results and dialogs. The
 * constructor finds the "body" object and walks its "changes" in order, and resultFrom builds each
 * record, calling dialogsFrom for the nested list. Reading is lenient: a value the ProtocolJson
 * helpers do not yield becomes an empty optional or null pointer, and parsing carries on.
 */
#include "protocol/notifications/ConversationChangeNotification.h"

#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseDialog.h"
#include "protocol/GeneralResponseTTR.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using Json = nlohmann::json;
using Notification = ConversationChangeNotification;

// Without a usable "dialogs" list the vector comes back empty, so callers cannot tell a missing
// list from one with no entries.
std::vector<std::shared_ptr<GeneralResponse::Dialog>> dialogsFrom(const Json& result) {
    std::vector<std::shared_ptr<GeneralResponse::Dialog>> dialogs;
    const Json* elements = ProtocolJson::objectArray(result, "dialogs");
    if (elements == nullptr) return dialogs;
    dialogs.reserve(elements->size());
    for (const Json& d : *elements) {
        // The "participantsPId" list wins and "participants" is read only when it yields nothing:
        // with ["p1"] and ["u1"] the dialog gets ["p1"].
        auto participants = ProtocolJson::stringArray(d, "participantsPId");
        if (!participants) participants = ProtocolJson::stringArray(d, "participants");
        dialogs.push_back(std::make_shared<GeneralResponse::Dialog>(
            ProtocolJson::string(d, "dialogId"), std::move(participants), ProtocolJson::string(d, "dialogType"),
            ProtocolJson::string(d, "channelType"), ProtocolJson::boolean(d, "open")));
    }
    return dialogs;
}

// Participants follow the same preference as in dialogsFrom, but are copied here as a whole JSON
// object instead of a string list.
std::shared_ptr<Notification::Result> resultFrom(const Json& r) {
    auto participants = ProtocolJson::objectCopy(r, "participantsPId");
    if (!participants) participants = ProtocolJson::objectCopy(r, "participants");
    std::shared_ptr<GeneralResponse::TTR> ttr;
    if (const Json* t = ProtocolJson::object(r, "ttr")) {
        ttr = std::make_shared<GeneralResponse::TTR>(ProtocolJson::string(*t, "ttrType"),
                                                     ProtocolJson::integer(*t, "value"));
    }
    std::shared_ptr<GeneralResponse::Delay> delay;
    // tillWhen is read as a number and so may be fractional, while the ttr value above is read as
    // an integer.
    if (const Json* d = ProtocolJson::object(r, "delay")) {
        delay = std::make_shared<GeneralResponse::Delay>(ProtocolJson::string(*d, "type"),
                                                         ProtocolJson::number(*d, "tillWhen"));
    }
    return std::make_shared<Notification::Result>(
        ProtocolJson::string(r, "convId"), ProtocolJson::string(r, "skillId"), std::move(participants), dialogsFrom(r),
        ProtocolJson::string(r, "brandId"), ProtocolJson::string(r, "state"), ProtocolJson::string(r, "closeReason"),
        ProtocolJson::date(r, "startTs"), ProtocolJson::date(r, "endTs"), ProtocolJson::date(r, "metaDataLastUpdateTs"),
        ProtocolJson::boolean(r, "firstConversation"), ProtocolJson::integer(r, "csatRate"),
        ProtocolJson::boolean(r, "csatResolutionConfirmation"), std::move(ttr), std::move(delay),
        ProtocolJson::integer(r, "manualETTR"), ProtocolJson::string(r, "topic"), ProtocolJson::string(r, "note"),
        ProtocolJson::string(r, "routingTaskId"), ProtocolJson::string(r, "context"));
}

}  // namespace

// A message without a "body" object leaves body null. Once that object exists, body is set even
// when "changes" is unusable.
ConversationChangeNotification::ConversationChangeNotification(const Json& jsonDict) : GeneralResponse(jsonDict) {
    const Json* b = ProtocolJson::object(jsonDict, "body");
    if (b == nullptr) return;
    std::vector<std::shared_ptr<Change>> changes;
    if (const Json* elements = ProtocolJson::objectArray(*b, "changes")) {
        changes.reserve(elements->size());
        for (const Json& element : *elements) {
            // A change without a "result" object is kept with a null result, so two elements
            // always give two changes.
            const Json* result = ProtocolJson::object(element, "result");
            changes.push_back(std::make_shared<Change>(ProtocolJson::string(element, "type"),
                                                       result == nullptr ? nullptr : resultFrom(*result)));
        }
    }
    body = std::make_shared<Body>(ProtocolJson::string(*b, "subscriptionId"), std::move(changes));
}

std::string ConversationChangeNotification::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.ConversationChangeNotification.Body");
}

}  // namespace orvanta
