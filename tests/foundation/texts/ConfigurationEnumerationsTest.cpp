/*
 * Pins down the numbers and texts that configuration enumerations convert to and from, and what
 * happens to input that matches no case. Two styles of conversion appear: fromRaw on an integer
 * gives an empty result for an unknown number, while the text conversions and the language codes
 * fall back to a default value. The tests walk tables of expected pairs and then probe values just
 * outside them, so a changed number or spelling shows up as a failed row.
 */
#include "foundation/constants/CheckmarksState.h"
#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/constants/QVConversationCloseReason.h"
#include "foundation/constants/QVLanguage.h"
#include "foundation/constants/QVPermissionTypes.h"
#include "foundation/constants/QVUrlPreviewStyle.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace orvanta {
namespace {

// Number and code of every language, as the settings document them.
const std::vector<std::pair<std::int64_t, std::string_view>> kLanguageCodes = {
    {0, "device-lang"}, {1, "en"},  {2, "en-GB"}, {3, "pt"},  {4, "pt-PT"}, {5, "fr"},  {6, "bg"},
    {7, "cs"},          {8, "da"},  {9, "sr"},    {10, "de"}, {11, "el"},   {12, "he"}, {13, "he"},
    {14, "es"},         {15, "et"}, {16, "fi"},   {17, "hi"}, {18, "hr"},   {19, "hu"}, {20, "it"},
    {21, "ja"},         {22, "ko"}, {23, "lt"},   {24, "lv"}, {25, "mk"},   {26, "nb"}, {27, "nl"},
    {28, "pl"},         {29, "ro"}, {30, "ru"},   {31, "sl"}, {32, "sk"},   {33, "sv"}, {34, "th"},
    {35, "tr"},         {36, "uk"}, {37, "vi"},   {38, "zh"}, {39, "zh-Hans"}, {40, "zh-Hant-HK"},
};

TEST(LanguageTest, CodesOfEveryNumber) {
    for (const auto& [number, code] : kLanguageCodes) {
        EXPECT_EQ(rawValue(static_cast<QVLanguage>(number)), code) << number;
    }
    // 41 is one past the table and -1 one before it; both read as the device language instead of
    // failing.
    EXPECT_EQ(rawValue(static_cast<QVLanguage>(41)), "device-lang");
    EXPECT_EQ(rawValue(static_cast<QVLanguage>(-1)), "device-lang");
    EXPECT_TRUE(isDeviceLanguage(static_cast<QVLanguage>(41)));
}

TEST(LanguageTest, FromCodeComparesExactlyAndNeverFails) {
    for (const auto& [number, code] : kLanguageCodes) {
        const auto expected = number == 13 ? 12 : number;  // "he" gives hebrew, never hebrewIsrael
        EXPECT_EQ(static_cast<std::int64_t>(languageFromRaw(code)), expected) << code;
    }
    // This spelling is accepted although rawValue gives plain "he" for both Hebrew numbers.
    EXPECT_EQ(languageFromRaw("he-IL"), QVLanguage::hebrew);
    // Wrong case, a leading space and empty text are not repaired: each gives the device language,
    // so a caller cannot tell a bad code from "device-lang" by the result.
    EXPECT_EQ(languageFromRaw("HE"), QVLanguage::deviceLanguage);
    EXPECT_EQ(languageFromRaw("en-gb"), QVLanguage::deviceLanguage);
    EXPECT_EQ(languageFromRaw(" en"), QVLanguage::deviceLanguage);
    EXPECT_EQ(languageFromRaw(""), QVLanguage::deviceLanguage);
    // The two Hebrew values are different numbers, 12 and 13, but share a code and count as one
    // language. A shared prefix is not enough, as "en" and "en-GB" show.
    EXPECT_TRUE(sameLanguage(QVLanguage::hebrew, QVLanguage::hebrewIsrael));
    EXPECT_FALSE(sameLanguage(QVLanguage::english, QVLanguage::englishUK));
}

TEST(LanguageTest, AllRowsListsFortyWithHebrewIsraelFirst) {
    const auto& rows = qvLanguageAllRows();
    // Forty is the 41 numbers of the table without 0, the device language. The assertion also
    // protects the indexing up to 39 below.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0], QVLanguage::english);
    EXPECT_EQ(rows[10], QVLanguage::greek);
    // Rows otherwise follow the numbers, with number n at index n - 1, but the Hebrew pair is
    // swapped: 13 sits at index 11 and 12 at index 12. Greek and Spanish on either side show that
    // only this pair moves.
    EXPECT_EQ(rows[11], QVLanguage::hebrewIsrael);
    EXPECT_EQ(rows[12], QVLanguage::hebrew);
    EXPECT_EQ(rows[13], QVLanguage::spanish);
    EXPECT_EQ(rows[39], QVLanguage::chineseTraditionalHongKong);
    for (auto language : rows) {
        EXPECT_FALSE(isDeviceLanguage(language));
    }
}

TEST(ConfigurationEnumerationsTest, IntegerConversionsAcceptOnlyTheirCases) {
    struct Case {
        std::int64_t value;
        // One flag for each enumeration, true where fromRaw must accept the value. The rows below
        // fill them by position, so a reordering here has to be made there too.
        bool checkmarks, environment, previewStyle, permission, closeReason;
    };
    // The values sit on the edges of the accepted ranges: checkmarks 1 to 3, environment and close
    // reason 0 to 2, preview style 0 to 1, permission 0 to 12. For 3, only checkmarks and
    // permission are accepted.
    const std::vector<Case> cases = {
        {-1, false, false, false, false, false}, {0, false, true, true, true, true},
        {1, true, true, true, true, true},       {2, true, true, false, true, true},
        {3, true, false, false, true, false},    {4, false, false, false, true, false},
        {12, false, false, false, true, false},  {13, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromRaw<CheckmarksState>(c.value).has_value(), c.checkmarks) << c.value;
        EXPECT_EQ(fromRaw<QVAccountEnviroment>(c.value).has_value(), c.environment) << c.value;
        EXPECT_EQ(fromRaw<QVUrlPreviewStyle>(c.value).has_value(), c.previewStyle) << c.value;
        EXPECT_EQ(fromRaw<QVPermissionTypes>(c.value).has_value(), c.permission) << c.value;
        EXPECT_EQ(fromRaw<QVConversationCloseReason>(c.value).has_value(), c.closeReason) << c.value;
    }
    EXPECT_EQ(fromRaw<CheckmarksState>(3), CheckmarksState::upToRead);
    EXPECT_EQ(fromRaw<QVUrlPreviewStyle>(1), QVUrlPreviewStyle::large);
}

TEST(ConfigurationEnumerationsTest, EnvironmentDescriptionsMatchInAnyCase) {
    EXPECT_EQ(description(QVAccountEnviroment::production), "Production");
    EXPECT_EQ(description(QVAccountEnviroment::alpha), "Alpha");
    EXPECT_EQ(description(QVAccountEnviroment::qa), "QA");
    // Letter case is ignored but spaces are not, so "Qa" gives 2 while " qa" gives 0. Unknown and
    // empty texts also give 0, the number of production.
    const std::vector<std::pair<std::string_view, std::int64_t>> table = {
        {"qa", 2}, {"Qa", 2}, {"QA", 2}, {"ALPHA", 1}, {"production", 0}, {"staging", 0}, {"", 0}, {" qa", 0},
    };
    for (const auto& [text, expected] : table) {
        EXPECT_EQ(accountEnvironmentRawValue(text), expected) << text;
    }
}

TEST(ConfigurationEnumerationsTest, PermissionDescriptionsAndCloseReasons) {
    const std::vector<std::string_view> descriptions = {
        "location",  "contacts",   "calendars",         "reminders", "photos", "bluetooth", "microphone",
        "speechRecognition", "camera", "health", "homekit", "mediaLibrary", "motionAndFitness",
    };
    // The index doubles as the enumeration number, so the list must stay in numeric order:
    // "location" is 0 and "motionAndFitness" is 12.
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        EXPECT_EQ(description(static_cast<QVPermissionTypes>(i)), descriptions[i]);
    }
    EXPECT_EQ(closeReasonFromText("AGENT"), QVConversationCloseReason::agent);
    EXPECT_EQ(closeReasonFromText("CONSUMER"), QVConversationCloseReason::consumer);
    EXPECT_EQ(closeReasonFromText("SYSTEM"), QVConversationCloseReason::system);
    // Unlike the environment texts, these are case-sensitive. Text that does not match falls back
    // to agent, so that result alone does not prove the input was "AGENT".
    EXPECT_EQ(closeReasonFromText("consumer"), QVConversationCloseReason::agent);
    EXPECT_EQ(closeReasonFromText(""), QVConversationCloseReason::agent);
}

}  // namespace
}  // namespace orvanta
