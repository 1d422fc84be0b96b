#include "protocol/responses/PublishEvent.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

PublishEvent::PublishEvent(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* bodyObject = ProtocolJson::object(jsonDict, "body")) {
        body = std::make_shared<Body>(ProtocolJson::integer(*bodyObject, "sequence"));
    }
}

std::string PublishEvent::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.PublishEvent.Body");
}

}  // namespace orvanta
