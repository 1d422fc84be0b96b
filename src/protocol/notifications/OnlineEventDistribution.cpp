/*
 * Parses one live conversation event, passing its "body" object to checkedContentEventBody and
 * logging a dropped member when there is no such object.
 */
#include "protocol/notifications/OnlineEventDistribution.h"

#include "protocol/DroppedMember.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

OnlineEventDistribution::OnlineEventDistribution(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* event = ProtocolJson::object(jsonDict, "body");
    if (event == nullptr) {
        DroppedMember::log("a received event", "body",
                           DroppedMember::reason(ProtocolJson::member(jsonDict, "body"), DroppedMember::notObject));
        // Leaves body null, so the object still exists and callers must test body before use.
        return;
    }
    body = checkedContentEventBody(*event);
}

std::string OnlineEventDistribution::responseDescription() const {
    // Names ContentEventBody because the body type comes from GeneralResponse, not from a class
    // nested here.
    return bodyDescription(body != nullptr, "OrvantaMessaging.GeneralResponse.ContentEventBody");
}

}  // namespace orvanta
