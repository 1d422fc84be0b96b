#pragma once

#include "foundation/operations/QVDispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyValue.h"
#include "session/settings/KXCDNSettingType.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The account-settings cache: seeded at construction from "KXCDN_CACHE" in the library's
// user-defaults suite (a value that is not a dictionary of dictionaries gives an empty cache).
// It fetches nothing and answers nobody yet.
class KXCDNManager {
public:
    struct PendingClosure {
        KXCDNSettingType settingType;
        std::function<void(const std::any& value, bool)> completion;
        std::function<void(const platform::foundation::Error&)> failure;
    };

    KXCDNManager(const KXCDNManager&) = delete;
    KXCDNManager& operator=(const KXCDNManager&) = delete;

    const std::map<std::string, platform::foundation::PropertyValue::Dictionary>& accountSettingsCache() const {
        return accountSettingsCache_;
    }
    bool hasPendingClosures() const { return pendingClosures_.has_value(); }

private:
    KXCDNManager();
    friend struct KXCDNManagerAccess;

    QVDispatchQueue serialQueue_;
    std::map<std::string, platform::foundation::PropertyValue::Dictionary> accountSettingsCache_;
    std::optional<std::vector<PendingClosure>> pendingClosures_;
};

}  // namespace orvanta
