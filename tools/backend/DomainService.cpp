/*
 * Tells where a brand's services are found: the list set for that brand if there is one, otherwise
 * two default entries that point at ownHost_. setBaseUris() keeps a list as JSON text, and
 * answer() parses it again on each call.
 */
#include "tools/backend/DomainService.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/JsonFields.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

DomainService::DomainService(std::string ownHost) : ownHost_(std::move(ownHost)) {}

nlohmann::json DomainService::answer(const std::string& brandId) const {
    {
        std::lock_guard lock(mutex_);
        const auto it = overrides_.find(brandId);
        if (it != overrides_.end()) {
            auto list = platform::foundation::json::parse(it->second);
            // Stored text that fails to parse gives an empty list, not the defaults.
            return nlohmann::json{{"baseURIs", list ? std::move(*list) : nlohmann::json::array()}};
        }
    }
    return nlohmann::json{{"baseURIs",
                           nlohmann::json::array({{{"service", "stovra"}, {"account", brandId}, {"baseURI", ownHost_}},
                                                  {{"service", "quillary"}, {"account", brandId}, {"baseURI", ownHost_}}})}};
}

void DomainService::setBaseUris(const std::string& brandId, const nlohmann::json& baseUris) {
    // A throw from these checks leaves the brand's earlier list in place, because nothing is
    // stored until the loop has finished.
    if (!baseUris.is_array()) throw ApiError(400, "baseURIs is not an array");
    for (const auto& entry : baseUris) {
        if (!entry.is_object()) throw ApiError(400, "an entry of baseURIs is not an object");
        JsonFields::string(entry, "service", "baseURIs[]");
        JsonFields::string(entry, "baseURI", "baseURIs[]");
    }
    std::lock_guard lock(mutex_);
    // Replaces the brand's whole list. An empty array passes the checks too, and answer() then
    // returns no entries instead of the defaults.
    overrides_[brandId] = platform::foundation::json::stringify(baseUris);
}

}  // namespace orvanta::backend
