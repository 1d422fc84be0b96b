#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <mutex>
#include <string>

namespace orvanta::backend {

// Push-token registrations by consumer. The registration body is a JSON object with exactly the
// string members "externalAppId", "userId", "platform" ("apns"), "pnToken" (lower-case hex) and
// "applicationId" (decimal digits). Thread-safe; refusals throw ApiError(400).
class PushRegistry {
public:
    static constexpr std::size_t MaxRegistrations = 10000;

    // Returns the consumer (userId) registered.
    std::string registerToken(const std::string& body);
    // True when the consumer had a registration.
    bool unregister(const std::string& consumerId);
    nlohmann::json registrationsJson() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> registrations_;  // consumer -> compact JSON body
};

}  // namespace orvanta::backend
