#pragma once

#include "session/settings/AccountConfiguration.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orvanta {

// What the session model asks of the account configuration.
class ConfigurationManagerProtocol {
public:
    using Completion = std::function<void(const AccountConfiguration&)>;

    virtual ~ConfigurationManagerProtocol() = default;

    // Whether the running system version reaches the minimum the back end asks for.
    virtual bool isOSSupported() const = 0;
    // Whether the library's version reaches the minimum the back end asks for.
    virtual bool isSDKSupported() const = 0;
    // The configuration of the account referenceID, from the cache while it is younger than
    // maxCacheTime minutes (completion then runs before the call returns), else from the back
    // end (completion later, on the main queue). A failure reaches the host, not completion.
    virtual void accountConfiguration(const std::string& referenceID, std::int64_t maxCacheTime,
                                      Completion completion) = 0;

protected:
    ConfigurationManagerProtocol() = default;
    ConfigurationManagerProtocol(const ConfigurationManagerProtocol&) = default;
    ConfigurationManagerProtocol& operator=(const ConfigurationManagerProtocol&) = default;
};

}  // namespace orvanta
