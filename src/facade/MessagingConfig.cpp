#include "facade/MessagingConfig.h"

#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "platform/dispatch/Queue.h"

#include <limits>
#include <string>

namespace orvanta {


static_assert(MessagingConfig::settingCount == 157, "one row per setting of the settings object");

MessagingConfig& MessagingConfig::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static MessagingConfig& instance = *new MessagingConfig();
    return instance;
}

MessagingConfig::MessagingConfig() = default;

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
