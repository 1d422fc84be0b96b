/*
 * Finds the library's texts in the language in use and fills in their arguments. The current
 * language is set when the language setting is assigned, and again when the application returns to
 * the foreground while following the device. Each lookup reads that code, opens the matching
 * .lproj folder of the host or the library, and falls back step by step to the default language.
 * The current language, the supported codes and the opened folders are shared state without a
 * lock; their accessors assert that they run on main.
 */
#include "foundation/localization/LanguagesManager.h"

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/localization/LocalizedFormat.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringsFile.h"
#include "platform/ui/app/UiNotifications.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanta {

namespace {

using platform::foundation::Bundle;
using platform::foundation::Locale;
using platform::foundation::NotificationCenter;

// Gives "!! cancel !!" for cancel, so that a missing text is noticed on screen and names its key.
std::string framedKey(QVLanguagesKeys key) { return "!! " + std::string(rawValue(key)) + " !!"; }

std::shared_ptr<Bundle> libraryBundle() { return Bundle::forIdentifier(bundleIdentifier); }

// Indents by four spaces and keeps non-ASCII letters as they are. Invalid UTF-8 is replaced, since
// the strict default would make dump() throw.
std::string printed(const nlohmann::json& value) {
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

LanguagesManager& LanguagesManager::instance() {
    // The centre is made first so that it outlives the manager, which leaves it on destruction.
    NotificationCenter::defaultCenter();
    // Never destroyed: objects that go at exit may still use it.
    static LanguagesManager& manager = *new LanguagesManager();
    return manager;
}

// Only registers for the foreground event. Asking for the device's language here would call
// instance() while its static is still being initialized.
LanguagesManager::LanguagesManager() {
    NotificationCenter::defaultCenter().addObserver(
        this, platform::ui::notifications::ApplicationWillEnterForeground,
        [this](const platform::foundation::Notification& notification) { applicationWillEnterForeground(notification); });
}

LanguagesManager::~LanguagesManager() { NotificationCenter::defaultCenter().removeObserver(this); }

std::string LanguagesManager::currentLanguage() const {
    platform::dispatch::assertMain("LanguagesManager::currentLanguage");
    return currentLanguage_;
}

void LanguagesManager::setCurrentLanguage(std::string language) {
    platform::dispatch::assertMain("LanguagesManager::setCurrentLanguage");
    currentLanguage_ = std::move(language);
}

// Until a list is set, this is built from all selectable languages on each call. An empty list
// that was set is returned as empty, and the device's language then resolves to "en".
std::vector<std::string> LanguagesManager::supportedLocaleKeys() const {
    platform::dispatch::assertMain("LanguagesManager::supportedLocaleKeys");
    if (!supportedLocaleKeys_) {
        std::vector<std::string> keys;
        for (QVLanguage language : qvLanguageAllRows()) {
            keys.emplace_back(rawValue(language));
        }
        return keys;
    }
    return *supportedLocaleKeys_;
}

void LanguagesManager::setSupportedLocaleKeys(std::vector<std::string> keys) {
    platform::dispatch::assertMain("LanguagesManager::setSupportedLocaleKeys");
    supportedLocaleKeys_ = std::move(keys);
}

// Stores a concrete code in both cases: "follow the device" is resolved at once, not at each
// lookup.
void LanguagesManager::languageSettingAssigned(QVLanguage language) {
    setCurrentLanguage(isDeviceLanguage(language) ? sdkLanguageFromLocalePreferredLanguage()
                                                  : std::string(rawValue(language)));
}

// Tries the host in the current language, then the library in it, then the library's default
// language, and last the framed key. A host application can thus override single texts by carrying
// the same key in its own table.
std::string LanguagesManager::localizedStringForKey(QVLanguagesKeys key) {
    const auto library = libraryBundle();
    if (!library) {
        return "";
    }
    auto& manager = instance();
    const std::string language = manager.currentLanguage();

    std::string fallback = framedKey(key);
    // Prepares the default-language text first, so that it can be handed to the last lookup as its
    // fallback. The step is skipped when the current language is the default one, as it would
    // repeat that lookup.
    if (language != manager.defaultLanguage_) {
        if (auto english = manager.qvLocalizedString(*library, manager.defaultLanguage_, key, fallback)) {
            fallback = std::move(*english);
        }
    }

    if (const auto host = Bundle::main()) {
        // The marker is passed as the fallback, and getting it back means that the host lacks the
        // key. Passing the real fallback here would hide the library's own translation.
        auto hostText = manager.qvLocalizedString(*host, language, key, std::string(keyNotFoundFallback));
        if (hostText && *hostText != keyNotFoundFallback) {
            return std::move(*hostText);
        }
        // The host's English stands in for its British English, but a key it lacks is still
        // the library's British text, not its American one.
        if (language == "en-GB") {
            auto hostEnglish = manager.qvLocalizedString(*host, "en", key, std::string(keyNotFoundFallback));
            if (hostEnglish && *hostEnglish != keyNotFoundFallback) {
                return std::move(*hostEnglish);
            }
        }
    }

    if (auto text = manager.qvLocalizedString(*library, language, key, fallback)) {
        return std::move(*text);
    }
    // Reached when the library has no folder for the current language.
    return fallback;
}

// Fills the translated text first, then the library's default-language text if the arguments don't
// fit, and returns the framed key if neither can be filled.
std::string LanguagesManager::localizedFormat(QVLanguagesKeys key, std::span<const FormatArgument> arguments) {
    const auto library = libraryBundle();
    // Also protects the use of the library's bundle further down.
    if (!library) {
        return "";
    }
    if (auto filled = LocalizedFormat::apply(localizedStringForKey(key), arguments)) {
        return std::move(*filled);
    }
    QVLOG_WARNING("The text of " + std::string(rawValue(key)) + " does not fit its arguments");
    const std::string framed = framedKey(key);
    const auto english = instance().qvLocalizedString(*library, instance().defaultLanguage_, key, framed);
    if (english) {
        if (auto filled = LocalizedFormat::apply(*english, arguments)) {
            return std::move(*filled);
        }
    }
    return framed;
}

// Gives nothing when the bundle has no usable folder for the language; a key missing from an
// existing folder is left to the fallback value.
std::optional<std::string> LanguagesManager::qvLocalizedString(const Bundle& bundle, const std::string& language,
                                                               QVLanguagesKeys key,
                                                               const std::optional<std::string>& fallbackValue) {
    // The bundle refuses names that would leave it, so a strange language code finds nothing.
    const auto folderPath = bundle.pathForResource(language, "lproj");
    if (!folderPath) {
        return std::nullopt;
    }
    const auto folder = languageBundle(folderPath->string());
    if (!folder) {
        return std::nullopt;
    }
    return folder->localizedString(std::string(rawValue(key)), fallbackValue, tableName);
}

// Keeps opened folders by their full path, so the host's and the library's folders for one
// language stay apart. A folder that failed to open isn't remembered and is tried again at the
// next lookup.
std::shared_ptr<Bundle> LanguagesManager::languageBundle(const std::string& folderPath) {
    platform::dispatch::assertMain("LanguagesManager::languageBundle");
    if (auto found = languagesBundles_.find(folderPath); found != languagesBundles_.end()) {
        return found->second;
    }
    auto opened = Bundle::open(folderPath);
    if (opened) {
        languagesBundles_.emplace(folderPath, opened);
    }
    return opened;
}

// Looks only at the first preferred language and cuts it back from the right until a supported
// code remains: "fr-CA" is tried whole, then as "fr", and "en" is the answer if neither is
// supported.
std::string LanguagesManager::sdkLanguageFromLocalePreferredLanguage() {
    const auto preferred = Locale::preferredLanguages();
    if (preferred.empty()) {
        return "en";
    }
    std::string code = preferred.front();
    // Cutting "zh-HK" would lead straight to "zh" and lose the traditional script; the longer form
    // is tried as "zh-Hant-HK", then "zh-Hant", then "zh".
    if (code == "zh-HK") {
        code = "zh-Hant-HK";
    }
    const auto supported = instance().supportedLocaleKeys();
    for (;;) {
        if (std::find(supported.begin(), supported.end(), code) != supported.end()) {
            return code;
        }
        const auto dash = code.rfind('-');
        if (dash == std::string::npos) {
            return "en";
        }
        // Drops the last part with its dash, so the code gets shorter on each pass and the loop
        // ends.
        code.resize(dash);
    }
}

// Adds the current locale's region only to a code without a dash: "fr" with region "CA" gives
// "fr-CA", "en-GB" stays as it is, and "fr" without a region stays "fr".
std::string LanguagesManager::getFormattedLocale() {
    const std::string language = instance().currentLanguage();
    if (language.find('-') != std::string::npos) {
        return language;
    }
    const auto region = Locale::current().regionCode();
    return region ? language + "-" + *region : language;
}

// Maps codes to names, leaving out languages the platform can't name. The two Hebrew rows share
// one code and so one entry, which leaves at most 39 entries for 40 rows.
std::map<std::string, std::string> LanguagesManager::getAllSupportedLanguages() {
    std::map<std::string, std::string> languages;
    for (QVLanguage language : qvLanguageAllRows()) {
        if (isDeviceLanguage(language)) {
            continue;
        }
        if (auto name = description(language)) {
            languages[std::string(rawValue(language))] = std::move(*name);
        }
    }
    return languages;
}

// Built at the first call and kept, so the names stay in the language configured at that moment;
// getAllSupportedLanguages() builds them anew.
const std::map<std::string, std::string>& LanguagesManager::supportedLanguages() {
    static const std::map<std::string, std::string> languages = getAllSupportedLanguages();
    return languages;
}

// Reads the library's default-language table straight from its file, so neither host texts nor
// fallbacks show up in the log. A missing folder or table is logged as an error and ends the call.
void LanguagesManager::printAllKeys() {
    const std::string language = instance().defaultLanguage_;
    const auto library = libraryBundle();
    const auto folder = library ? library->pathForResource(language, "lproj") : std::nullopt;
    if (!folder) {
        QVLOG_ERROR("Failed to find " + language + ".lproj in bundle resources!");
        return;
    }
    const auto table = platform::foundation::StringsFile::read(*folder / (std::string(tableName) + ".strings"));
    if (!table) {
        QVLOG_ERROR("Failed to find " + language + ".lproj/" + tableName + ".strings in bundle resources!");
        return;
    }
    QVLOG_INFO("Localized strings keys with English values:\n" + printed(nlohmann::json(*table)));
}

void LanguagesManager::printSupportedLanguages() {
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& [code, name] : supportedLanguages()) {
        lines.push_back(code + " (" + name + ")");
    }
    QVLOG_INFO("Supported Languages:\n" + printed(lines));
}

// The device's preferred languages may have changed while the application was in the background. A
// language chosen explicitly is left alone.
void LanguagesManager::applicationWillEnterForeground(const platform::foundation::Notification&) {
    if (isDeviceLanguage(CoreSettings::shared().language)) {
        setCurrentLanguage(sdkLanguageFromLocalePreferredLanguage());
    }
}

}  // namespace orvanta
