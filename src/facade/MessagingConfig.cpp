#include "facade/MessagingConfig.h"

#include "foundation/additions/ColorHex.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/FoundationSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/QVColor.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/data/ConversationSettings.h"
#include "persistence/services/PersistenceSettings.h"
#include "platform/ui/app/Application.h"
#include "session/ndrs/NDRSManager.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace orvanta {

namespace {

using platform::ui::Color;

Color hex(const char* text) { return ColorHex::color(text); }

// The image of that name in the library's bundle (the image loader falls back to the host's
// main bundle); none when there is no such image.
std::optional<platform::ui::Image> libraryImage(const char* name) {
    return platform::ui::Image::named(name, bundleIdentifier);
}

std::string productionNdrsDomain() { return NDRSManager::NDRSConstants::NDRS_DOMAIN_PROD_DEFAULT; }

std::mutex& deletionMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& deletionPass() {
    static std::function<void()> pass;
    return pass;
}

}  // namespace

static_assert(MessagingConfig::settingCount == 157, "one row per setting of the settings object");

MessagingConfig& MessagingConfig::shared() {
    static MessagingConfig instance;
    return instance;
}

MessagingConfig::MessagingConfig() {
#define ORVANTA_SET_PLAIN_DEFAULT(Type, name, ...) name = __VA_ARGS__;
#define ORVANTA_SET_ACTING_DEFAULT(Type, name, ...) name##_ = __VA_ARGS__;
    ORVANTA_MESSAGING_CONFIG_SETTINGS(ORVANTA_SET_PLAIN_DEFAULT, ORVANTA_SET_ACTING_DEFAULT)
#undef ORVANTA_SET_PLAIN_DEFAULT
#undef ORVANTA_SET_ACTING_DEFAULT

    // The foundation formats dates and picks texts by these two; it asks at every use. The
    // instance lives until the process ends, so the readers may hold it.
    FoundationSettings::install({
        .language = [this] { return language(); },
        .country = [this] { return country; },
    });
    // The stored model reads its settings the same way, and an assignment of the months runs
    // the conversation store's pruning pass.
    PersistenceSettings::install({
        .brandName = [this] { return brandName; },
        .qvDateTimeFormat = [this] { return qvDateTimeFormat; },
    });
    ConversationSettings::install({
        .deleteClosedConversationOlderThanMonths = [this] { return deleteClosedConversationOlderThanMonths(); },
        .retrieveAssignedAgentFromLastClosedConversation = [this] { return retrieveAssignedAgentFromLastClosedConversation; },
        .ttrFirstTimeDelay = [this] { return ttrFirstTimeDelay; },
        .ttrShowFrequencyInSeconds = [this] { return ttrShowFrequencyInSeconds; },
    });
    installDeleteOldConversations([] { ConversationDataManager::instance().deleteOldConversations(); });
}

void MessagingConfig::setDeleteClosedConversationOlderThanMonths(UInt months) {
    deleteClosedConversationOlderThanMonths_ = months;
    // The pass counts months as a signed 64-bit number; a larger value has no meaning there.
    if (months > static_cast<UInt>(std::numeric_limits<std::int64_t>::max())) {
        QVLOG_WARNING("deleteClosedConversationOlderThanMonths out of range: " + std::to_string(months) +
                      " - old conversations are not deleted");
        return;
    }
    std::function<void()> pass;
    {
        std::lock_guard lock(deletionMutex());
        pass = deletionPass();
    }
    if (pass) {
        pass();
    }
}

void MessagingConfig::setLanguage(QVLanguage value) {
    language_ = value;
    LanguagesManager::instance().languageSettingAssigned(value);
}

void MessagingConfig::installDeleteOldConversations(std::function<void()> pass) {
    std::lock_guard lock(deletionMutex());
    deletionPass() = std::move(pass);
}

}  // namespace orvanta
