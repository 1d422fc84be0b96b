/*
 * Reads the one-time keys of a secure form from the "token" object nested in "body"; without
 * either object, body stays null.
 */
#include "protocol/responses/SecureFormReadOTKResponse.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

SecureFormReadOTKResponse::SecureFormReadOTKResponse(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* bodyObject = ProtocolJson::object(jsonDict, "body");
    if (bodyObject == nullptr) return;
    const auto* token = ProtocolJson::object(*bodyObject, "token");
    if (token == nullptr) return;
    // The three texts are read independently, so a missing one leaves only its own field empty,
    // and callers must check each before use.
    body = std::make_shared<Body>(std::make_shared<Token>(ProtocolJson::string(*token, "type"),
                                                          ProtocolJson::string(*token, "readOtk"),
                                                          ProtocolJson::string(*token, "writeOtk")));
}

std::string SecureFormReadOTKResponse::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.SecureFormReadOTKResponse.Body");
}

}  // namespace orvanta
