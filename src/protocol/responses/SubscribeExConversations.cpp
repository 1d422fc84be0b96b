/*
 * Reads the subscription id from the answer's "body" object and logs each of the two ways this can
 * fail: no such object, or no text id in it.
 */
#include "protocol/responses/SubscribeExConversations.h"

#include "protocol/DroppedMember.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

SubscribeExConversations::SubscribeExConversations(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* bodyObject = ProtocolJson::object(jsonDict, "body");
    if (bodyObject == nullptr) {
        DroppedMember::log("a subscription answer", "body",
                           DroppedMember::reason(ProtocolJson::member(jsonDict, "body"), DroppedMember::notObject));
        return;
    }
    auto subscriptionId = ProtocolJson::string(*bodyObject, "subscriptionId");
    // A missing id is logged but does not end the parse: Body is still created with an empty id,
    // which differs from the null body left by the return above.
    if (!subscriptionId) {
        DroppedMember::log("a subscription answer", "body.subscriptionId",
                           DroppedMember::reason(ProtocolJson::member(*bodyObject, "subscriptionId"), DroppedMember::notText));
    }
    body = std::make_shared<Body>(std::move(subscriptionId));
}

std::string SubscribeExConversations::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.SubscribeExConversations.Body");
}

}  // namespace orvanta
