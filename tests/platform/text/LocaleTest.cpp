/*
 * Checks how Locale derives the user's languages and the current locale, either from the POSIX
 * environment variables or from values the host sets. The fixture clears the variables first, and
 * each test then sets them one at a time and asks Locale again, so an expectation depends on the
 * settings made above it and the order of lines matters. The later tests use explicit names
 * instead, and cover conversion to language tags, splitting into parts, available identifiers and
 * display names.
 */
#include "platform/foundation/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using platform::foundation::Locale;

namespace {

// Each test runs in its own process, so the environment it sets stays its own.
class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts each test with none of these variables set. Without it the developer's own locale
        // would leak in, and the first checks, which expect an empty list or en_US_POSIX, would
        // fail.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) unsetenv(name);
    }
};

TEST_F(LocaleTest, PreferredLanguagesComeFromTheEnvironment) {
    EXPECT_TRUE(Locale::preferredLanguages().empty());
    setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"pt-BR"}));
    // Variables are added from weakest to strongest and none is removed, so each new answer shows
    // that the later one outranks those before it: LC_MESSAGES beats LANG, and LC_ALL beats both.
    setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de-AT"}));
    setenv("LC_ALL", "fr_CA", 1);
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"fr-CA"}));
    setenv("LANGUAGE", "zh_TW:en_GB:fr", 1);
    // The LANGUAGE list comes first, in its own order, and the language from LC_ALL is appended as
    // the last choice. zh_TW gains the script Hant on the way. Nothing comes from LANG or
    // LC_MESSAGES, because LC_ALL hides them.
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"zh-Hant-TW", "en-GB", "fr", "fr-CA"}));
    // The POSIX locale names no language, and turns LANGUAGE off as gettext does.
    setenv("LC_ALL", "C", 1);
    EXPECT_TRUE(Locale::preferredLanguages().empty());
}

TEST_F(LocaleTest, HostSettingWinsOverTheEnvironment) {
    setenv("LANG", "pt_BR.UTF-8", 1);
    Locale::setPreferredLanguages(std::vector<std::string>{"he-IL", "en"});
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"he-IL", "en"}));
    // An empty list is a setting in its own right and still hides LANG. Only nullopt takes the
    // host's setting away and lets pt-BR through again.
    Locale::setPreferredLanguages(std::vector<std::string>{});
    EXPECT_TRUE(Locale::preferredLanguages().empty());
    Locale::setPreferredLanguages(std::nullopt);
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"pt-BR"}));

    EXPECT_EQ(Locale::current().identifier(), "pt_BR");
    // The current identifier has its own override, separate from the preferred languages, and
    // nullopt clears it in the same way.
    Locale::setCurrentIdentifier("fr_CA");
    EXPECT_EQ(Locale::current().identifier(), "fr_CA");
    Locale::setCurrentIdentifier(std::nullopt);
    setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
    EXPECT_EQ(Locale::current().regionCode(), "US");
}

TEST_F(LocaleTest, CurrentFollowsEveryChangeOfTheEnvironment) {
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
    setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_EQ(Locale::current().identifier(), "pt_BR");
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(Locale::current().identifier(), "fr_FR");
    // The current locale takes its identifier from LC_TIME before LANG, so de_AT wins while it is
    // set and fr_FR returns once it is unset.
    setenv("LC_TIME", "de_AT", 1);
    EXPECT_EQ(Locale::current().identifier(), "de_AT");
    unsetenv("LC_TIME");
    EXPECT_EQ(Locale::current().identifier(), "fr_FR");
    // A variable set to empty text counts like one that is not set.
    setenv("LANG", "", 1);
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
    setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_EQ(Locale::current().identifier(), "pt_BR");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
    unsetenv("LC_ALL");

    // A variable's text changed in place (putenv keeps the caller's buffer) is seen too.
    static char variable[] = "LANG=es_ES";
    // The environment keeps a pointer into this array, which is why it is static: a local buffer
    // would dangle after the test body returns.
    putenv(variable);
    EXPECT_EQ(Locale::current().identifier(), "es_ES");
    // "LANG=" fills indexes 0 to 4, so 5 and 6 hold the language, 7 the underscore, and 8 and 9
    // the region. The pointer stays the same while es_ES becomes it_IT, so a cache that compared
    // only pointers would miss the change.
    variable[5] = 'i';
    variable[6] = 't';
    variable[8] = 'I';
    variable[9] = 'T';
    EXPECT_EQ(Locale::current().identifier(), "it_IT");
    unsetenv("LANG");
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
}

TEST_F(LocaleTest, LanguageTagsFromPosixNames) {
    struct Case {
        const char* input;
        std::optional<std::string> tag;
    };
    // A bare zh or a Chinese region gains a script, while a script already given is kept. Encoding
    // and @ modifiers are dropped, and names without a language yield nullopt.
    const Case cases[] = {
        {"pt_BR.UTF-8", "pt-BR"}, {"en_GB", "en-GB"},        {"zh_CN.UTF-8", "zh-Hans-CN"},
        {"zh_HK", "zh-Hant-HK"},  {"zh", "zh-Hans"},         {"zh-Hant-TW", "zh-Hant-TW"},
        {"es-419", "es-419"},     {"de_DE@euro", "de-DE"},   {"C", std::nullopt},
        {"POSIX", std::nullopt},  {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Locale::languageTag(c.input), c.tag);
    }
}

TEST_F(LocaleTest, PartsAndAvailability) {
    const Locale chinese("zh_Hant_HK");
    EXPECT_EQ(chinese.languageCode(), "zh");
    EXPECT_EQ(chinese.scriptCode(), "Hant");
    EXPECT_EQ(chinese.regionCode(), "HK");
    EXPECT_EQ(Locale("pt-BR").regionCode(), "BR");
    // A part that the identifier lacks is an empty optional, not an empty string.
    EXPECT_FALSE(Locale("fr").regionCode());
    EXPECT_TRUE(Locale::isAvailableIdentifier("fr_CA"));
    EXPECT_TRUE(Locale::isAvailableIdentifier("en_GB"));
    EXPECT_FALSE(Locale::isAvailableIdentifier("en-GB_GB"));
    EXPECT_FALSE(Locale::isAvailableIdentifier("device-lang_US"));
    EXPECT_GT(Locale::availableIdentifiers().size(), 300u);
}

TEST_F(LocaleTest, LanguageDisplayNames) {
    EXPECT_EQ(Locale("en").localizedStringForLanguageCode("fr"), "French");
    EXPECT_EQ(Locale("fr").localizedStringForLanguageCode("de"), "allemand");
    // Only the language part is named here, so script and region are ignored.
    // localizedStringForIdentifier below adds the region in brackets.
    EXPECT_EQ(Locale("de").localizedStringForLanguageCode("zh-Hant-HK"), "Chinesisch");
    EXPECT_EQ(Locale("en").localizedStringForIdentifier("pt-PT"), "Portuguese (Portugal)");
    EXPECT_EQ(Locale("en").localizedStringForLanguageCode("he"), "Hebrew");
    // A locale ICU does not know names in English; a code without a name gives nothing.
    EXPECT_EQ(Locale("device-lang").localizedStringForLanguageCode("nb"), "Norwegian Bokm\xC3\xA5l");
    EXPECT_FALSE(Locale("en").localizedStringForLanguageCode("xx"));
    EXPECT_FALSE(Locale("en").localizedStringForLanguageCode(""));
    EXPECT_FALSE(Locale("en").localizedStringForIdentifier("qq_ZZ"));
}

}  // namespace
