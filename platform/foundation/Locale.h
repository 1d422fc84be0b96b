#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// A locale by identifier ("fr_CA", "pt-BR", "zh_Hans_CN"). The device's locale and preferred
// languages come from what the host set, else from the environment, read at each call so
// that a change takes effect at once.
class Locale {
public:
    explicit Locale(std::string identifier);

    const std::string& identifier() const { return identifier_; }
    std::optional<std::string> languageCode() const;
    std::optional<std::string> scriptCode() const;
    std::optional<std::string> regionCode() const;

    // Names for display in this locale's language; nothing when there is no name for the code.
    // The first names the language alone ("zh-Hant-HK": Chinese), the second the whole identifier.
    std::optional<std::string> localizedStringForLanguageCode(std::string_view code) const;
    std::optional<std::string> localizedStringForIdentifier(std::string_view identifier) const;

    // The host's choice when set, else LC_ALL, LC_TIME, LANG; the POSIX locale for "C", "POSIX"
    // or nothing.
    static Locale current();
    static void setCurrentIdentifier(std::optional<std::string> identifier);

    // Language tags, most preferred first ("pt-BR", "zh-Hans-CN"): the host's list when set, else
    // LANGUAGE (a colon-separated list), LC_ALL, LC_MESSAGES, LANG. Empty when none names a language.
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::optional<std::vector<std::string>> languages);

    // Identifiers of the locales that have formatting data ("fr_CA", "en_GB", ...).
    static const std::vector<std::string>& availableIdentifiers();
    static bool isAvailableIdentifier(std::string_view identifier);

    // "pt_BR.UTF-8" or "pt_BR" to "pt-BR"; Chinese gains its script ("zh_TW" to "zh-Hant-TW");
    // nothing for "C", "POSIX", "" or a text that names no language.
    static std::optional<std::string> languageTag(std::string_view posixOrTag);

    friend bool operator==(const Locale& a, const Locale& b) { return a.identifier_ == b.identifier_; }

private:
    std::string identifier_;
};

}  // namespace platform::foundation
