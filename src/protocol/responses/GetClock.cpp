#include "protocol/responses/GetClock.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

GetClock::GetClock(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* bodyObject = ProtocolJson::object(jsonDict, "body")) {
        body = std::make_shared<Body>(ProtocolJson::number(*bodyObject, "currentTime"));
    }
}

std::string GetClock::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.GetClock.Body");
}

}  // namespace orvanta
