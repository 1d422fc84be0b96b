/*
 * Holds one account configuration answer per brand as compact JSON text and falls back to a shared
 * default for brands without one. Text is stored on replacement and parsed on each read, so
 * callers get a document of their own. The mutex guards the map.
 */
#include "tools/backend/ConfigurationService.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/JsonFields.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

using nlohmann::json;

ConfigurationService::ConfigurationService() {
    const json answer{
        {"sdkConf",
         json::array({json{{"id", "os.min.version"}, {"propertyValue", {{"value", "1.0"}}}},
                      json{{"id", "sdk.min.version"}, {"propertyValue", {{"value", "1.0"}}}}})},
        {"accountConf", json::array({json{{"id", "messaging.file.sharing.enabled"}, {"propertyValue", {{"value", true}}}}})}};
    // Written only here, before the object can be shared.
    defaultAnswer_ = platform::foundation::json::stringify(answer);
}

json ConfigurationService::answer(const std::string& brandId) const {
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(brandId);
    auto parsed = platform::foundation::json::parse(it == answers_.end() ? defaultAnswer_ : it->second);
    // Text that does not parse yields {} instead of an error.
    return parsed ? std::move(*parsed) : json::object();
}

void ConfigurationService::setAnswer(const std::string& brandId, const json& answer) {
    if (!answer.is_object()) throw ApiError(400, "answer is not an object");
    // Called for the check alone; a throw here leaves the brand's earlier answer in place.
    JsonFields::array(answer, "sdkConf", "answer");
    JsonFields::array(answer, "accountConf", "answer");
    std::lock_guard lock(mutex_);
    answers_[brandId] = platform::foundation::json::stringify(answer);
}

}  // namespace orvanta::backend
