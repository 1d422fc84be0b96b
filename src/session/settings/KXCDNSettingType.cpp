/*
 * Converts setting kinds to their texts and back; the way back compares against rawValue(), so
 * each text is written once.
 */
#include "session/settings/KXCDNSettingType.h"

namespace orvanta {

std::string_view rawValue(KXCDNSettingType type) {
    switch (type) {
    case KXCDNSettingType::fileSharingEnabled: return "messaging.file.sharing.enabled";
    case KXCDNSettingType::logs: return "messaging.ios.logs.settings";
    case KXCDNSettingType::iOSMinimumVersion: return "messaging.ios.sdk.min.version";
    }
    return "";
}

std::optional<KXCDNSettingType> kxcdnSettingTypeFromRaw(std::string_view text) {
    // A new kind must be added here too, or its text is not recognised.
    for (auto type : {KXCDNSettingType::fileSharingEnabled, KXCDNSettingType::logs, KXCDNSettingType::iOSMinimumVersion}) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace orvanta
