/*
 * Keeps one push registration per user in a mutex-guarded map: a body is checked member by member,
 * stored as compact JSON text under its userId, and parsed again when the list is asked for. The
 * checks come before the write, so a refused body leaves the map as it was.
 */
#include "tools/backend/PushRegistry.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

std::string PushRegistry::registerToken(const std::string& body) {
    const auto registration = JsonFields::parse(body, "the registration");
    JsonFields::onlyMembers(registration, {"externalAppId", "userId", "platform", "pnToken", "applicationId"}, "");
    JsonFields::string(registration, "externalAppId", "");
    const auto userId = JsonFields::string(registration, "userId", "");
    InputCheck::identifier(userId, "userId");
    if (JsonFields::string(registration, "platform", "") != "apns") throw ApiError(400, "platform must be \"apns\"");
    if (!InputCheck::isLowerHex(JsonFields::string(registration, "pnToken", ""))) {
        throw ApiError(400, "pnToken is not lower-case hexadecimal");
    }
    const auto applicationId = JsonFields::string(registration, "applicationId", "");
    if (applicationId.empty() || applicationId.find_first_not_of("0123456789") != std::string::npos) {
        throw ApiError(400, "applicationId is not a decimal number");
    }
    std::lock_guard lock(mutex_);
    // The limit counts users, not calls: with 10000 stored, a known userId can still replace its
    // body, while a new one gets 429.
    if (!registrations_.count(userId) && registrations_.size() >= MaxRegistrations) {
        throw ApiError(429, "too many registrations");
    }
    registrations_[userId] = platform::foundation::json::stringify(registration);
    return userId;
}

bool PushRegistry::unregister(const std::string& consumerId) {
    std::lock_guard lock(mutex_);
    return registrations_.erase(consumerId) > 0;
}

nlohmann::json PushRegistry::registrationsJson() const {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [consumer, body] : registrations_) {
        // A stored text that does not parse is left out of the list instead of failing the whole
        // call.
        auto parsed = platform::foundation::json::parse(body);
        if (parsed) list.push_back(std::move(*parsed));
    }
    return list;
}

}  // namespace orvanta::backend
