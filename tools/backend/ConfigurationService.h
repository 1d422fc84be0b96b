#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <mutex>
#include <string>

namespace orvanta::backend {

// The account configuration answer per brand: "sdkConf" (minimum OS and library versions) and
// "accountConf" (file sharing). Tests may replace a brand's answer. Thread-safe.
class ConfigurationService {
public:
    ConfigurationService();

    nlohmann::json answer(const std::string& brandId) const;
    // The whole answer object for a brand; must hold "sdkConf" and "accountConf" arrays.
    void setAnswer(const std::string& brandId, const nlohmann::json& answer);

private:
    mutable std::mutex mutex_;
    std::string defaultAnswer_;
    std::map<std::string, std::string> answers_;  // brand -> compact JSON
};

}  // namespace orvanta::backend
