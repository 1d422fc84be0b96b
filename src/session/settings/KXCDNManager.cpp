/*
 * Copies the stored account settings into memory once, at construction; a later change of the
 * stored value is not seen here.
 */
#include "session/settings/KXCDNManager.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/UserDefaults.h"

namespace orvanta {

using platform::foundation::PropertyValue;

namespace {

std::map<std::string, PropertyValue::Dictionary> readCache() {
    auto stored = QVUserDefaults::standard()->object(QVUserDefaultsKey::KXCDN_CACHE);
    const PropertyValue::Dictionary* outer = stored ? stored->dictionaryValue() : nullptr;
    if (!outer) return {};
    std::map<std::string, PropertyValue::Dictionary> cache;
    for (const auto& [key, value] : *outer) {
        const PropertyValue::Dictionary* inner = value.dictionaryValue();
        // One bad entry voids the others too: with two dictionaries and one text stored, the cache
        // starts empty, not with two entries.
        if (!inner) return {};
        cache[key] = *inner;
    }
    return cache;
}

}  // namespace

KXCDNManager::KXCDNManager() : serialQueue_("pendingClosuresQueue"), accountSettingsCache_(readCache()) {}

}  // namespace orvanta
