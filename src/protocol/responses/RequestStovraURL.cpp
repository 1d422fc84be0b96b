/*
 * Collects the path and the two signature values of a temporary address, and creates body only
 * when all three were read.
 */
#include "protocol/responses/RequestStovraURL.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

RequestStovraURL::RequestStovraURL(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* bodyObject = ProtocolJson::object(jsonDict, "body");
    if (bodyObject == nullptr) return;
    // The signature values sit one level deeper than the path, in "queryParams"; each early return
    // leaves body null, so callers never see a partial address.
    const auto* queryParams = ProtocolJson::object(*bodyObject, "queryParams");
    if (queryParams == nullptr) return;
    auto signature = ProtocolJson::string(*queryParams, "temp_url_sig");
    if (!signature) return;
    auto expiry = ProtocolJson::string(*queryParams, "temp_url_expires");
    if (!expiry) return;
    auto relativePath = ProtocolJson::string(*bodyObject, "relativePath");
    if (!relativePath) return;
    body = std::make_shared<Body>(std::move(*relativePath), std::move(*signature), std::move(*expiry));
}

std::string RequestStovraURL::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.RequestStovraURL.Body");
}

}  // namespace orvanta
