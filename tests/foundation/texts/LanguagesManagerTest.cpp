/*
 * Checks how a text or format is looked up for a key, how the device's languages turn into a
 * supported code, and how the current language changes. Bundle tables under the fixtures directory
 * supply the texts, and their values name the table they come from, such as "Hallo (host de)", so
 * an expected string shows which step of the fallback answered. Lookups go through static calls
 * that read process-wide state: the registered library bundle, the main bundle, the locale
 * overrides, the settings and the current language. A test therefore arranges that state first and
 * asks afterwards, and the fixture puts much of it back when the test ends.
 */
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/UiNotifications.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Bundle;
using platform::foundation::Locale;
using K = QVLanguagesKeys;

std::filesystem::path fixture(const std::string& name) {
    return testing::sourceDir() / "tests/foundation/texts/fixtures" / name;
}

// Starts each test with the library fixture registered under bundleIdentifier and "host" as the
// main bundle. The current language is not set here, so a test that does not choose one relies on
// the "en" left by TearDown.
class LanguagesManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bundle::resetAll();
        ASSERT_TRUE(Bundle::registerBundle(bundleIdentifier, fixture("library")));
        useHost("host");
    }

    void TearDown() override {
        Bundle::resetAll();
        // The overrides, the settings and the current language outlive the fixture object. Without
        // these resets the next test would begin with the languages of this one.
        Locale::setPreferredLanguages(std::nullopt);
        Locale::setCurrentIdentifier(std::nullopt);
        CoreSettings::shared().reset();
        LanguagesManager::instance().setCurrentLanguage("en");
    }

    // "" stands for a host application without any table of its own.
    void useHost(const std::string& name) {
        // The temporary directory is left without files, so opening it gives a main bundle in
        // which no lookup can succeed.
        Bundle::setMain(Bundle::open(name.empty() ? emptyHost_.path() : fixture(name)));
    }

    static void setLanguage(const std::string& language) { LanguagesManager::instance().setCurrentLanguage(language); }

    testing::TemporaryDirectory emptyHost_;
};

TEST_F(LanguagesManagerTest, FallbackChain) {
    struct Case {
        std::string language;
        std::string host;
        K key;
        std::string expected;
    };
    // For "de" the order is host German, library German, library English: ok gives "OK (library
    // en)" although the host has "OK (host en)". For "en-GB" the host's English table does count,
    // so the same key gives "OK (host en)", while hiMessage, which that table lacks, comes from
    // the library's en-GB table. A key found nowhere is framed as "!! retry !!".
    const std::vector<Case> cases = {
        {"en", "host", K::hiMessage, "Hello (library en)"},
        {"en", "host", K::ok, "OK (host en)"},                        // host override of English
        {"en", "host", K::retry, "!! retry !!"},                      // in no table
        {"de", "host", K::hiMessage, "Hallo (host de)"},              // host wins
        {"de", "", K::hiMessage, "Hallo (library de)"},
        {"de", "host", K::cancel, "Abbrechen (library de)"},          // "Key not found!" is missing
        {"de", "host", K::ok, "OK (library en)"},                     // English fallback
        {"de", "host", K::retry, "!! retry !!"},
        {"en-GB", "host", K::hiMessage, "Hello (library en-GB)"},     // host English table without the key
        {"en-GB", "host", K::ok, "OK (host en)"},
        {"en-GB", "host", K::cancel, "Cancel (library en)"},
        {"en-GB", "host-without-english", K::hiMessage, "Hello (library en-GB)"},
        {"en-GB", "host-without-english", K::cancel, "Cancel (library en)"},
        {"xx", "host", K::hiMessage, "Hello (library en)"},
        {"xx", "", K::retry, "!! retry !!"},
        {"../library/de", "host", K::hiMessage, "Hello (library en)"},  // no path outside the bundle
        {"DE", "", K::hiMessage, "Hello (library en)"},                 // codes compare exactly
    };
    for (const auto& c : cases) {
        // The lookup takes just the key, so host and language have to be in place before it is
        // called.
        useHost(c.host);
        setLanguage(c.language);
        EXPECT_EQ(LanguagesManager::localizedStringForKey(c.key), c.expected)
            << c.language << " / " << (c.host.empty() ? "no host table" : c.host) << " / " << rawValue(c.key);
    }
}

TEST_F(LanguagesManagerTest, WithoutTheLibraryBundleEveryTextIsEmpty) {
    // Undoes the registration made by SetUp and then restores the host alone. The host's German
    // table has a text for hiMessage, yet the result is empty: without the library bundle neither
    // host texts nor the "!! key !!" frame are used.
    Bundle::resetAll();
    useHost("host");
    for (const std::string language : {"en", "de"}) {
        setLanguage(language);
        EXPECT_EQ(LanguagesManager::localizedStringForKey(K::hiMessage), "");
        EXPECT_EQ(LanguagesManager::localizedStringForKey(K::retry), "");
        EXPECT_EQ(LanguagesManager::localizedFormat(K::callTo, {"555"}), "");
    }
}

TEST_F(LanguagesManagerTest, FormatFallsBackWhenPlaceholdersDoNotFit) {
    struct Case {
        std::string language;
        K key;
        std::vector<FormatArgument> arguments;
        std::string expected;
    };
    // A text that does not fit its arguments is passed over for the English one, and if that does
    // not fit either, the framed key is returned. With "de", callTo and one argument, the German
    // text asks for too many, so English gives "Call 555"; with three arguments English fails too
    // and the result is "!! callTo !!". A frame for a missing text is returned as it is, even when
    // arguments were given.
    const std::vector<Case> cases = {
        {"en", K::callTo, {"555"}, "Call 555"},
        {"en", K::conversationEndedByAgent, {"Ann", "Monday"}, "Ann ended on Monday"},
        {"en", K::hiMessage, {}, "Hello (library en)"},
        {"en", K::retry, {}, "!! retry !!"},
        {"en", K::retry, {"unused"}, "!! retry !!"},
        {"de", K::callTo, {"555"}, "Call 555"},                                       // too many placeholders
        {"de", K::minutesAgo, {5}, "5 min ago"},                                      // a printf conversion
        {"de", K::conversationEndedByAgent, {"Ann", "Monday"}, "Ann ended on Monday"},  // too few
        {"de", K::callTo, {"5", "6", "7"}, "!! callTo !!"},                           // English does not fit either
        {"fr", K::sendEmailMessage, {"a@b.c"}, "!! sendEmailMessage !!"},
        {"en", K::minutesAgo, {"five"}, "!! minutesAgo !!"},                          // a text for "%d"
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(LanguagesManager::localizedFormat(c.key, c.arguments), c.expected)
            << c.language << " / " << rawValue(c.key);
    }
}

TEST_F(LanguagesManagerTest, DeviceLanguageMapsOntoSupportedCodes) {
    struct Case {
        std::vector<std::string> preferred;
        std::string expected;
    };
    // A full code that is supported is kept, as with "pt-PT"; otherwise the tag is shortened, so
    // "pt-BR" gives "pt" and "zh-Hans-CN" gives "zh-Hans". "zh-HK" has a code of its own,
    // "zh-Hant-HK". An empty list or an unsupported language ends at "en".
    const std::vector<Case> cases = {
        {{"pt-BR"}, "pt"},           {{"en-GB"}, "en-GB"},  {{"zh-Hans-CN"}, "zh-Hans"},
        {{"zh-Hant-TW"}, "zh"},      {{"he-IL"}, "he"},     {{"es-419"}, "es"},
        {{"fil-PH"}, "en"},          {{"zh-HK"}, "zh-Hant-HK"}, {{}, "en"},
        {{"pt-PT"}, "pt-PT"},        {{"de-AT", "fr"}, "de"}, {{"nb-NO"}, "nb"},
        {{"EN-gb"}, "en"},           {{"x"}, "en"},
    };
    for (const auto& c : cases) {
        Locale::setPreferredLanguages(c.preferred);
        EXPECT_EQ(LanguagesManager::sdkLanguageFromLocalePreferredLanguage(), c.expected)
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
    }
}

TEST_F(LanguagesManagerTest, FormattedLocaleAddsTheRegion) {
    struct Case {
        std::string language;
        std::optional<std::string> locale;
        std::string expected;
    };
    // The region comes from the locale identifier and is joined with a hyphen: "fr" with "fr_CA"
    // gives "fr-CA". A language that already carries a region keeps it, and a locale without a
    // region adds nothing.
    const std::vector<Case> cases = {
        {"en", "en_US", "en-US"},
        {"pt-PT", "en_US", "pt-PT"},
        {"fr", "fr_CA", "fr-CA"},
        {"fr", "fr", "fr"},
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        Locale::setCurrentIdentifier(c.locale);
        EXPECT_EQ(LanguagesManager::getFormattedLocale(), c.expected) << c.language;
    }
}

TEST_F(LanguagesManagerTest, LanguageSettingAndForegroundFollowTheDevice) {
    auto& manager = LanguagesManager::instance();
    Locale::setPreferredLanguages(std::vector<std::string>{"de-AT"});
    EXPECT_EQ(manager.currentLanguage(), "en");  // the device counts only once the host asks

    manager.languageSettingAssigned(QVLanguage::french);
    EXPECT_EQ(manager.currentLanguage(), "fr");
    manager.languageSettingAssigned(QVLanguage::hebrewIsrael);
    EXPECT_EQ(manager.currentLanguage(), "he");
    // deviceLanguage is resolved at the moment it is assigned, here from the "de-AT" set above.
    manager.languageSettingAssigned(QVLanguage::deviceLanguage);
    EXPECT_EQ(manager.currentLanguage(), "de");

    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // A reference into the shared settings, so the assignments below change the stored setting
    // without a call to languageSettingAssigned. The manager reacts to the notification instead.
    QVLanguage& setting = CoreSettings::shared().language;
    setting = QVLanguage::deviceLanguage;
    Locale::setPreferredLanguages(std::vector<std::string>{"it-IT"});
    // The next line reads the result at once, so the observer has to run before post returns.
    center.post(platform::ui::notifications::ApplicationWillEnterForeground);
    EXPECT_EQ(manager.currentLanguage(), "it");

    setting = QVLanguage::german;
    Locale::setPreferredLanguages(std::vector<std::string>{"sv-SE"});
    center.post(platform::ui::notifications::ApplicationWillEnterForeground);
    // With german stored, the notification neither follows the new "sv-SE" nor applies the
    // setting: the language stays as it was.
    EXPECT_EQ(manager.currentLanguage(), "it");  // a chosen language is not the device's
}

TEST_F(LanguagesManagerTest, SupportedLanguagesAreNamedInTheConfiguredLanguage) {
    QVLanguage& setting = CoreSettings::shared().language;
    setting = QVLanguage::french;
    const auto languages = LanguagesManager::getAllSupportedLanguages();
    EXPECT_EQ(languages.count("device-lang"), 0u);
    EXPECT_EQ(languages.count("he"), 1u);
    // The locale keys number 40 and hold "he" twice, as the next test shows, so a map keyed by
    // code can have 39 entries at most.
    EXPECT_LE(languages.size(), 39u);
    EXPECT_GE(languages.size(), 30u);
    EXPECT_EQ(languages.at("de"), "allemand");

    // Two calls are compared instead of expecting French names, because an earlier test of the
    // same program may already have made the first call.
    const auto first = LanguagesManager::supportedLanguages();
    setting = QVLanguage::english;
    EXPECT_EQ(LanguagesManager::getAllSupportedLanguages().at("de"), "German");
    EXPECT_EQ(LanguagesManager::supportedLanguages(), first);  // fixed at first use
}

TEST_F(LanguagesManagerTest, SupportedLocaleKeysCanBeReplaced) {
    auto& manager = LanguagesManager::instance();
    const auto keys = manager.supportedLocaleKeys();
    // Stops the test on a different size, since the indexes below would otherwise reach past the
    // end.
    ASSERT_EQ(keys.size(), 40u);
    EXPECT_EQ(keys[11], "he");
    EXPECT_EQ(keys[12], "he");
    // The mapping reads the replaced list: "de-DE" no longer finds "de" and becomes "en", while
    // "fr-BE" still shortens to "fr".
    manager.setSupportedLocaleKeys({"en", "fr"});
    Locale::setPreferredLanguages(std::vector<std::string>{"de-DE"});
    EXPECT_EQ(LanguagesManager::sdkLanguageFromLocalePreferredLanguage(), "en");
    Locale::setPreferredLanguages(std::vector<std::string>{"fr-BE"});
    EXPECT_EQ(LanguagesManager::sdkLanguageFromLocalePreferredLanguage(), "fr");
}

}  // namespace
}  // namespace orvanta
