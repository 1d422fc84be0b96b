#include "facade/MessagingConfig.h"

#include "foundation/additions/ColorHex.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/QVColor.h"
#include "persistence/data/ConversationDataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Application.h"

#include <limits>
#include <string>

namespace orvanta {

namespace {

using platform::ui::Color;

Color hex(const char* text) { return ColorHex::color(text); }

// The image of that name in the library's bundle (the image loader falls back to the host's
// main bundle); none when there is no such image.
std::optional<platform::ui::Image> libraryImage(const char* name) {
    return platform::ui::Image::named(name, bundleIdentifier);
}

}  // namespace

static_assert(MessagingConfig::settingCount == 157, "one row per setting of the settings object");

MessagingConfig& MessagingConfig::shared() {
    static MessagingConfig instance;
    return instance;
}

MessagingConfig::MessagingConfig() {
#define ORVANTA_SET_PLAIN_DEFAULT(Type, name, ...) name = __VA_ARGS__;
#define ORVANTA_SKIP_SETTING(Type, name)
    ORVANTA_MESSAGING_CONFIG_SETTINGS(ORVANTA_SET_PLAIN_DEFAULT, ORVANTA_SKIP_SETTING, ORVANTA_SKIP_SETTING)
#undef ORVANTA_SET_PLAIN_DEFAULT
#undef ORVANTA_SKIP_SETTING
}

void MessagingConfig::setDeleteClosedConversationOlderThanMonths(UInt months) {
    // The pass works on the store, which belongs to the main queue.
    if (!platform::dispatch::isMainThread()) {
        platform::dispatch::onMain([months] { shared().setDeleteClosedConversationOlderThanMonths(months); });
        return;
    }
    CoreSettings::shared().deleteClosedConversationOlderThanMonths = months;
    // The pass counts months as a signed 64-bit number; a larger value has no meaning there.
    if (months > static_cast<UInt>(std::numeric_limits<std::int64_t>::max())) {
        QVLOG_WARNING("deleteClosedConversationOlderThanMonths out of range: " + std::to_string(months) +
                      " - old conversations are not deleted");
        return;
    }
    ConversationDataManager::instance().deleteOldConversations();
}

void MessagingConfig::setLanguage(QVLanguage value) {
    if (!platform::dispatch::isMainThread()) {
        platform::dispatch::onMain([value] { shared().setLanguage(value); });
        return;
    }
    CoreSettings::shared().language = value;
    LanguagesManager::instance().languageSettingAssigned(value);
}

}  // namespace orvanta
