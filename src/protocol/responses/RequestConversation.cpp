/*
 * Reads the id of a new conversation from the "body" object of the answer.
 */
#include "protocol/responses/RequestConversation.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

RequestConversation::RequestConversation(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* bodyObject = ProtocolJson::object(jsonDict, "body")) {
        // A body without a usable id still creates Body, so a non-null body does not prove there
        // is an id.
        body = std::make_shared<Body>(ProtocolJson::string(*bodyObject, "conversationId"));
    }
}

std::string RequestConversation::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.RequestConversation.Body");
}

}  // namespace orvanta
