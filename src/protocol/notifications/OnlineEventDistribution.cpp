#include "protocol/notifications/OnlineEventDistribution.h"

#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

OnlineEventDistribution::OnlineEventDistribution(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* event = ProtocolJson::object(jsonDict, "body")) body = checkedContentEventBody(*event);
}

std::string OnlineEventDistribution::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.GeneralResponse.ContentEventBody");
}

}  // namespace orvanta
