#include "protocol/responses/SubscribeExConversations.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

SubscribeExConversations::SubscribeExConversations(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* bodyObject = ProtocolJson::object(jsonDict, "body")) {
        body = std::make_shared<Body>(ProtocolJson::string(*bodyObject, "subscriptionId"));
    }
}

std::string SubscribeExConversations::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.SubscribeExConversations.Body");
}

}  // namespace orvanta
