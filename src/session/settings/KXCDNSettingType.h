#pragma once

#include <optional>
#include <string_view>

namespace orvanta {

// The kinds of account setting the account-settings cache holds.
enum class KXCDNSettingType {
    fileSharingEnabled,
    logs,
    iOSMinimumVersion,
};

// "messaging.file.sharing.enabled", "messaging.ios.logs.settings", "messaging.ios.sdk.min.version".
std::string_view rawValue(KXCDNSettingType type);
// Exactly one of the three texts, letter case included; nothing for any other.
std::optional<KXCDNSettingType> kxcdnSettingTypeFromRaw(std::string_view text);

}  // namespace orvanta
