#pragma once

#include "session/settings/ConfigurationManagerProtocol.h"
#include "platform/foundation/Error.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Bundle;
}

namespace orvanta {

class NetworkConnectionProtocol;

// Fetches the per-account configuration through the transport, keeps it in an in-memory cache
// per reference id, keeps the minimum system and library versions the same answers carry, and
// tells whether this system and this library still reach them. Versions compare part by part
// as numbers ("11.4" is newer than "9.0"; missing parts count as 0). While no minimum is known
// for a check, that check passes.
//
// Runs on the main queue, where the transport delivers its results. Writes nothing to disk and
// logs nothing.
class ConfigurationManager final : public ConfigurationManagerProtocol {
public:
    // Members of the answer.
    struct ConfigurationType {
        static constexpr const char* sdkConf = "sdkConf";
        static constexpr const char* accountConf = "accountConf";
    };
    // Members of an entry of the answer.
    struct ConfigurationKey {
        static constexpr const char* key = "id";
        static constexpr const char* valueParent = "propertyValue";
        static constexpr const char* value = "value";
    };
    // Ids of the account entries that are read.
    enum class AccountEntryKey { fileSharingEnabled };
    static std::string_view rawValue(AccountEntryKey key);  // "messaging.file.sharing.enabled"

    // Keeps the transport weakly: the session model owns it.
    explicit ConfigurationManager(std::weak_ptr<NetworkConnectionProtocol> networkConnection);
    ~ConfigurationManager() override;
    ConfigurationManager(const ConfigurationManager&) = delete;
    ConfigurationManager& operator=(const ConfigurationManager&) = delete;

    bool isOSSupported() const override;
    bool isSDKSupported() const override;
    // Without a transport nothing is requested and completion never runs. A transport error
    // posts SDK_ERROR (object: an Error of domain QV_USER_DEFAULTS_SUITNAME, code 103); an
    // answer of another form is ignored. Answers arriving after the manager is gone are dropped.
    void accountConfiguration(const std::string& referenceID, std::int64_t maxCacheTime,
                              Completion completion) override;

    // The minimum versions of the last answers that carried them.
    std::optional<std::string> osMinVersion() const;
    std::optional<std::string> sdkMinVersion() const;

    // The library's version: "CFBundleShortVersionString" of the library's bundle, if readable.
    static std::optional<std::string> sdkVersion();
    // The bundle registered under the library's identifier, if any.
    static std::shared_ptr<platform::foundation::Bundle> sdkBundle();

    // The error the session reports as an obsolete version after the manager answered: 101
    // "iOS Version Not Supported" when the system is not supported (even if the library is not
    // either), else 102 "SDK Version Not Supported" when the library is not, else none.
    static std::optional<platform::foundation::Error> obsoleteVersionError(
        const ConfigurationManagerProtocol& manager);

private:
    struct State;
    // Shared with the pending requests, which hold it weakly: an answer that comes after the
    // manager is gone finds nothing.
    std::shared_ptr<State> state_;
};

}  // namespace orvanta
