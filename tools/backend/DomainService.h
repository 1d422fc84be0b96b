#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <mutex>
#include <string>

namespace orvanta::backend {

// The domain service: for a brand, the base URI (host) of each of its further services. By
// default the object store ("stovra") and the log collector ("quillary") are this service's own
// host; tests may set a brand's whole "baseURIs" list. Thread-safe.
class DomainService {
public:
    // "/ndrx/account/<brand>/service/baseURI.json"
    static constexpr const char* PathPrefix = "/ndrx/account/";
    static constexpr const char* PathSuffix = "/service/baseURI.json";

    explicit DomainService(std::string ownHost);

    // {"baseURIs":[{"service":..,"baseURI":..},..]}
    nlohmann::json answer(const std::string& brandId) const;
    // A list of objects each with string "service" and "baseURI" (ApiError(400) otherwise).
    void setBaseUris(const std::string& brandId, const nlohmann::json& baseUris);

private:
    std::string ownHost_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> overrides_;  // brand -> compact JSON list
};

}  // namespace orvanta::backend
