/*
 * Wraps the text of an error answer in a Body, which is created even when "body" yields no string;
 * message is then absent.
 */
#include "protocol/responses/ErrorResponse.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

ErrorResponse::ErrorResponse(const nlohmann::json& jsonDict)
    : GeneralResponse(jsonDict), body(std::make_shared<Body>(ProtocolJson::string(jsonDict, "body"))) {}

std::string ErrorResponse::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.ErrorResponse.Body");
}

}  // namespace orvanta
