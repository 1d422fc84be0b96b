/*
 * Reads the subscription id from the "body" object of a subscription answer.
 */
#include "protocol/responses/SubscribeConversations.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

SubscribeConversations::SubscribeConversations(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* bodyObject = ProtocolJson::object(jsonDict, "body")) {
        // Without a "body" object the member stays null; with one, Body exists even if its id is
        // empty.
        body = std::make_shared<Body>(ProtocolJson::string(*bodyObject, "subscriptionId"));
    }
}

std::string SubscribeConversations::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.SubscribeConversations.Body");
}

}  // namespace orvanta
