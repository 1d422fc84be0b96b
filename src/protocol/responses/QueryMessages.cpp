/*
 * Turns the "body" array of a transcript answer into a list of checked content events, or logs why
 * it could not and leaves body null.
 */
#include "protocol/responses/QueryMessages.h"

#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

QueryMessages::QueryMessages(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* events = ProtocolJson::objectArray(jsonDict, "body");
    if (events == nullptr) {
        DroppedMember::log("a transcript answer", "body",
                           DroppedMember::reason(ProtocolJson::member(jsonDict, "body"), DroppedMember::notObjectList));
        return;
    }
    std::vector<std::shared_ptr<ContentEventBody>> messages;
    messages.reserve(events->size());
    for (const auto& event : *events) {
        // An event that yields no message is skipped, so the list can be shorter than the answer,
        // though its order holds.
        if (auto message = checkedContentEventBody(event)) messages.push_back(std::move(message));
    }
    // An empty array still gives a Body, with an empty list.
    body = std::make_shared<Body>(std::move(messages));
}

std::string QueryMessages::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.QueryMessages.Body");
}

}  // namespace orvanta
