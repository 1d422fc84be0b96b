/*
 * Checks bundle lookup, Info reading, resource search and localized string tables against a small
 * bundle written to disk, and checks the strings parser against text held in memory. The fixture
 * builds the folder tree before a test body runs, and the body opens it by path or registers it
 * under an identifier. Registration goes through static calls, so it is state shared between tests
 * and is cleared afterwards. Bundle lookups report failure with null, nullopt or an empty table,
 * while the parser keeps an empty table apart from a refused one.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringsFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using platform::foundation::Bundle;
using platform::foundation::StringsFile;
using orvanta::testing::writeFile;

class BundleTest : public ::testing::Test {
protected:
    // Runs before each test body, so a test may overwrite these files, as the malformed Info test
    // does, without affecting the others.
    void SetUp() override {
        root = directory.path() / "Library.bundle";
        writeFile(root / "Info.json",
                  R"({"CFBundleIdentifier":"com.example.library","CFBundleShortVersionString":"1.4.2","CFBundleDevelopmentRegion":"en","Build":7})");
        // The escapes are doubled for C++, so the file itself holds a backslash before the quotes
        // and the n, and decoding them is left to the strings parser.
        writeFile(root / "en.lproj" / "QVLocalizable.strings",
                  "/* Greeting */\n\"hello\" = \"Hello\";\n// next\n\"quote\" = \"Say \\\"hi\\\"\\n\";\n");
        writeFile(root / "fr.lproj" / "QVLocalizable.strings", "\"hello\" = \"Bonjour\";");
        // The file holds plain ASCII escapes for two characters. Reading the table must turn them
        // into the six UTF-8 bytes expected further down.
        writeFile(root / "zh-Hans.lproj" / "QVLocalizable.strings", "\"hello\" = \"\\U4F60\\U597D\";");
        // This image exists only inside a language folder, so finding "flag" without a
        // subdirectory proves that the search goes on into those folders.
        writeFile(root / "fr.lproj" / "flag.png", "png");
        writeFile(root / "images" / "broken_img.png", "png");
        writeFile(root / "loader.png", "png");
        // The folder name contains ".lproj" but does not end with it, so it must not show up among
        // the localizations.
        std::filesystem::create_directories(root / "notes.txt.lproj.d");
    }
    // Without this reset, a bundle registered by one test could still be found in the next, and
    // the check that nothing is registered yet would depend on test order.
    void TearDown() override { Bundle::resetAll(); }

    orvanta::testing::TemporaryDirectory directory;
    std::filesystem::path root;
};

TEST_F(BundleTest, IsFoundByIdentifierAndReadsItsInfo) {
    EXPECT_EQ(Bundle::forIdentifier("com.example.library"), nullptr);
    auto bundle = Bundle::registerBundle("com.example.library", root);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(Bundle::forIdentifier("com.example.library"), bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.library");
    EXPECT_EQ(bundle->shortVersionString(), "1.4.2");
    EXPECT_EQ(bundle->infoString("CFBundleShortVersionString"), "1.4.2");
    ASSERT_NE(bundle->object("Build"), nullptr);
    EXPECT_EQ(*bundle->object("Build"), 7);
    // A number is not converted to text: Build is 7 in the dictionary, yet asking for it as a
    // string gives nothing.
    EXPECT_EQ(bundle->infoString("Build"), std::nullopt);
    EXPECT_EQ(bundle->object("Missing"), nullptr);
    // A folder that does not exist gives null, unlike an existing folder with a bad Info.json,
    // which still opens.
    EXPECT_EQ(Bundle::registerBundle("com.example.none", directory.path() / "absent"), nullptr);

    // The host's bundle is found by the identifier in its own Info.
    const auto host = directory.path() / "Host.app";
    writeFile(host / "Info.json", R"({"CFBundleIdentifier":"com.example.host"})");
    // The host is only set as main and never registered, so the lookup below has to consult the
    // main bundle as well as the registered ones.
    Bundle::setMain(Bundle::open(host));
    EXPECT_EQ(Bundle::forIdentifier("com.example.host"), Bundle::main());
    EXPECT_EQ(Bundle::main()->bundlePath(), host);
}

TEST_F(BundleTest, MissingOrMalformedInfoIsAnEmptyDictionary) {
    // The three texts fail in different ways: cut-off JSON, valid JSON that is an array instead of
    // an object, and a byte that is not UTF-8. All must end as the same empty object.
    for (const std::string& info : {std::string("{\"CFBundleIdentifier\":"), std::string("[1]"), std::string("\xff")}) {
        writeFile(root / "Info.json", info);
        auto bundle = Bundle::open(root);
        ASSERT_NE(bundle, nullptr);
        EXPECT_TRUE(bundle->infoDictionary().is_object());
        EXPECT_TRUE(bundle->infoDictionary().empty());
        EXPECT_EQ(bundle->bundleIdentifier(), std::nullopt);
        EXPECT_EQ(bundle->shortVersionString(), std::nullopt);
    }
    // The path exists but is a regular file, and only a directory can be opened as a bundle.
    EXPECT_EQ(Bundle::open(root / "Info.json"), nullptr);
}

TEST_F(BundleTest, FindsResourcesButNeverOutsideTheBundle) {
    auto bundle = Bundle::open(root);
    ASSERT_NE(bundle, nullptr);
    struct Case {
        std::string name, type, subdirectory;
        std::optional<std::filesystem::path> expected;
    };
    // An empty type or subdirectory means none was given, and a leading dot in the type is
    // optional. The refusals depend on the text of the arguments, not on where they lead:
    // "../Library.bundle/loader" and "images/../" would both arrive at the existing loader.png and
    // are still turned down.
    const std::vector<Case> cases = {
        {"loader", "png", "", root / "loader.png"},
        {"loader.png", "", "", root / "loader.png"},
        {"loader", ".png", "", root / "loader.png"},
        {"broken_img", "png", "images", root / "images" / "broken_img.png"},
        {"en", "lproj", "", root / "en.lproj"},
        {"flag", "png", "", root / "fr.lproj" / "flag.png"},
        {"missing", "png", "", std::nullopt},
        {"Info", "json", "..", std::nullopt},
        {"..", "", "", std::nullopt},
        {"../Library.bundle/loader", "png", "", std::nullopt},
        {"loader", "png", "/", std::nullopt},
        {"loader", "png", "images/../", std::nullopt},
        {"", "png", "", std::nullopt},
        {"loader", "../png", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle->pathForResource(c.name, c.type, c.subdirectory), c.expected)
            << c.name << "|" << c.type << "|" << c.subdirectory;
    }
}

TEST_F(BundleTest, ReadsStringTablesPerLanguageAndFallsBack) {
    auto bundle = Bundle::open(root);
    ASSERT_NE(bundle, nullptr);
    // The order is fixed here, so the result must not depend on the order in which the file system
    // lists the folders.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"en", "fr", "zh-Hans"}));
    // Regional requests match the more general folder: zh-Hans-CN takes zh-Hans and fr-CA takes
    // fr. Matches come first in the order requested, and the remaining language follows.
    EXPECT_EQ(bundle->preferredLocalizations({"zh-Hans-CN", "fr-CA"}), (std::vector<std::string>{"zh-Hans", "fr", "en"}));
    // With no match, all the languages are still returned, beginning with en, the development
    // region in Info.json.
    EXPECT_EQ(bundle->preferredLocalizations({"de"}), (std::vector<std::string>{"en", "fr", "zh-Hans"}));

    const auto& english = bundle->localizedStrings("QVLocalizable", "en");
    EXPECT_EQ(english.at("hello"), "Hello");
    EXPECT_EQ(english.at("quote"), "Say \"hi\"\n");
    // Comparing addresses shows that the second call returns the same table object, so references
    // handed out earlier must stay valid when other tables are loaded.
    EXPECT_EQ(&english, &bundle->localizedStrings("QVLocalizable", "en"));  // read once
    EXPECT_EQ(bundle->localizedStrings("QVLocalizable", "zh-Hans").at("hello"), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_TRUE(bundle->localizedStrings("QVLocalizable", "de").empty());
    // The language is used to pick a folder, so one written as a path gives an empty table even
    // though en.lproj exists.
    EXPECT_TRUE(bundle->localizedStrings("QVLocalizable", "../en.lproj").empty());
    EXPECT_EQ(bundle->localizedString("hello", std::nullopt, "QVLocalizable"), "Hello");

    // A language folder opened as a bundle of its own, as language lookups do.
    auto french = Bundle::open(*bundle->pathForResource("fr", "lproj"));
    // The language folder has no Info.json and keeps its tables directly at its root, so opening
    // and lookup must work without either an Info or nested language folders.
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->localizedString("hello", "Key not found!", "QVLocalizable"), "Bonjour");
    EXPECT_EQ(french->localizedString("absent", "Key not found!", "QVLocalizable"), "Key not found!");
    EXPECT_EQ(french->localizedString("absent", std::nullopt, "QVLocalizable"), "absent");
    // An empty fallback counts as no fallback, so the key itself comes back rather than an empty
    // string.
    EXPECT_EQ(french->localizedString("absent", "", "QVLocalizable"), "absent");
    EXPECT_EQ(french->localizedString("hello", "Key not found!", "OtherTable"), "Key not found!");
}

TEST(StringsFile, ParsesTheTextFormatAndRefusesMalformedTables) {
    struct Case {
        const char* name;
        std::string text;
        // An empty table means the text was valid but held no pairs; nullopt means the whole text
        // was refused, including pairs read before the error.
        std::optional<StringsFile::Table> expected;
    };
    // The surrogate pair D83D DE00 joins into one four-byte character, while a lone D83D becomes
    // the replacement character EF BF BD. Octal \101 is 65, "A", and \60 is 48, "0". The UTF-16
    // texts pass a length of 18, two bytes of mark plus eight two-byte units, because without it
    // the string would end at the first zero byte.
    const std::vector<Case> cases = {
        {"empty", "", StringsFile::Table{}},
        {"comments only", "/* a */ // b\n", StringsFile::Table{}},
        {"pairs", "\"a\" = \"1\";\n\"b\"=\"2\" ;", StringsFile::Table{{"a", "1"}, {"b", "2"}}},
        {"escapes", R"("k" = "tab\there\\ \'q\' \"d\" \r\n";)", StringsFile::Table{{"k", "tab\there\\ 'q' \"d\" \r\n"}}},
        {"unicode escapes", R"("k" = "\U00e9\u20AC\UD83D\UDE00";)",
         StringsFile::Table{{"k", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}}},
        {"lone surrogate", R"("k" = "\UD83D!";)", StringsFile::Table{{"k", "\xEF\xBF\xBD!"}}},
        {"octal", R"("k" = "\101\60";)", StringsFile::Table{{"k", "A0"}}},
        {"bare words", "key = value;", StringsFile::Table{{"key", "value"}}},
        {"key alone", "\"same\";", StringsFile::Table{{"same", "same"}}},
        {"utf-8 bom", "\xEF\xBB\xBF\"a\" = \"\xC3\xA9\";", StringsFile::Table{{"a", "\xC3\xA9"}}},
        {"utf-16le bom", std::string("\xFF\xFE\"\0a\0\"\0=\0\"\0\xE9\0\"\0;\0", 18), StringsFile::Table{{"a", "\xC3\xA9"}}},
        {"utf-16be bom", std::string("\xFE\xFF\0\"\0a\0\"\0=\0\"\0\xE9\0\"\0;", 18), StringsFile::Table{{"a", "\xC3\xA9"}}},
        {"repeated key", "\"a\" = \"1\"; \"a\" = \"2\";", StringsFile::Table{{"a", "2"}}},
        {"missing semicolon", "\"a\" = \"1\"", std::nullopt},
        {"unterminated string", "\"a\" = \"1;", std::nullopt},
        {"unterminated comment", "\"a\" = \"1\"; /* open", std::nullopt},
        {"missing value", "\"a\" = ;", std::nullopt},
        {"odd utf-16", std::string("\xFF\xFE\"", 3), std::nullopt},
        {"garbage", "{ }", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(StringsFile::parse(c.text), c.expected) << c.name;
}
