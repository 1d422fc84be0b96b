/*
 * Reads a ring update into a flat body of optional fields, leaving the body null when the message
 * has no "body" object.
 */
#include "protocol/notifications/RingUpdated.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

RingUpdated::RingUpdated(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* b = ProtocolJson::object(jsonDict, "body");
    if (b == nullptr) return;
    // Arguments follow the Body constructor's order, where "convId" fills conversationID. Six of
    // the seven are strings, so a swapped pair would compile unnoticed.
    body = std::make_shared<Body>(ProtocolJson::string(*b, "ringId"), ProtocolJson::string(*b, "brandId"),
                                  ProtocolJson::string(*b, "convId"), ProtocolJson::string(*b, "consumerId"),
                                  ProtocolJson::string(*b, "skillId"), ProtocolJson::date(*b, "ringExpiration"),
                                  ProtocolJson::string(*b, "ringState"));
}

std::string RingUpdated::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.RingUpdated.Body");
}

}  // namespace orvanta
