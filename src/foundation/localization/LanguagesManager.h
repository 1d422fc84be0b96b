#pragma once

#include "foundation/constants/QVLanguage.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/FormatArgument.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::foundation {
class Bundle;
struct Notification;
}  // namespace platform::foundation

namespace orvanta {

// Every text the library shows, looked up through a fixed chain: the host application's
// "QVLocalizable" table for the current language ("Key not found!" counts as missing; for
// "en-GB" also the host's English table, where a missing key counts as missing too), then the
// library's table for that language, then the library's English text, last the key framed as
// "!! key !!". Without the library's bundle every text is "". Also holds the language in force
// and maps the device's language onto a supported one.
//
// Lives on the main queue, as the settings that assign its language do: its entries check it
// and take no lock.
class LanguagesManager {
public:
    static constexpr const char* tableName = "QVLocalizable";
    static constexpr const char* keyNotFoundFallback = "Key not found!";

    static LanguagesManager& instance();

    LanguagesManager(const LanguagesManager&) = delete;
    LanguagesManager& operator=(const LanguagesManager&) = delete;
    ~LanguagesManager();

    std::string currentLanguage() const;
    void setCurrentLanguage(std::string language);

    // The codes of the selectable languages (40 entries, "he" twice), until replaced.
    std::vector<std::string> supportedLocaleKeys() const;
    void setSupportedLocaleKeys(std::vector<std::string> keys);

    // Called by the settings object on every assignment of its language setting, also of the
    // value it already has: the device's language for the device-language case, else the code.
    void languageSettingAssigned(QVLanguage language);

    // The text to show for key; never fails.
    static std::string localizedStringForKey(QVLanguagesKeys key);

    // The text for key with its placeholders filled (see LocalizedFormat). A text whose
    // placeholders do not fit the arguments gives way to the library's English text, and that
    // to the framed key. Without the library's bundle: "".
    static std::string localizedFormat(QVLanguagesKeys key, std::span<const FormatArgument> arguments);
    static std::string localizedFormat(QVLanguagesKeys key, std::initializer_list<FormatArgument> arguments) {
        return localizedFormat(key, std::span<const FormatArgument>(arguments.begin(), arguments.size()));
    }

    // One lookup in one bundle's folder for language; nothing when the folder does not exist.
    // A missing table or key gives fallbackValue, or the key itself without one.
    std::optional<std::string> qvLocalizedString(const platform::foundation::Bundle& bundle,
                                                 const std::string& language, QVLanguagesKeys key,
                                                 const std::optional<std::string>& fallbackValue);

    // The supported code nearest to the device's first preferred language; "en" when none is.
    static std::string sdkLanguageFromLocalePreferredLanguage();
    // currentLanguage with the current locale's region ("en-US") unless it already has one.
    static std::string getFormattedLocale();
    // Language code to name in the configured language, computed afresh on every call.
    static std::map<std::string, std::string> getAllSupportedLanguages();
    // The same, computed once on first use.
    static const std::map<std::string, std::string>& supportedLanguages();

    // Diagnostics: the English table, and the supported languages, to the log.
    static void printAllKeys();
    static void printSupportedLanguages();

    void applicationWillEnterForeground(const platform::foundation::Notification& notification);

private:
    LanguagesManager();

    std::shared_ptr<platform::foundation::Bundle> languageBundle(const std::string& folderPath);

    const std::string defaultLanguage_ = "en";
    std::string currentLanguage_ = "en";
    std::optional<std::vector<std::string>> supportedLocaleKeys_;
    // Language folders opened as bundles, by full path; only grows.
    std::map<std::string, std::shared_ptr<platform::foundation::Bundle>> languagesBundles_;
};

}  // namespace orvanta
