/*
 * Checks the texts that ship in resources/ rather than test fixtures. The library bundle is
 * registered from the source tree and the host is left empty, so a text can come from the library
 * alone. The main test walks the keys, looks up each English text and fills it with the arguments
 * listed for that key, which ties the tables to the code that shows them.
 */
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/localization/LocalizedFormat.h"
#include "platform/foundation/Bundle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Bundle;
using K = QVLanguagesKeys;

// The library's own bundle, resources/, with a host application that has no tables.
class LibraryTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bundle::resetAll();
        library_ = Bundle::registerBundle(bundleIdentifier, testing::sourceDir() / "resources");
        // A null bundle ends the setup here, before a test can dereference library_.
        ASSERT_TRUE(library_);
        Bundle::setMain(Bundle::open(emptyHost_.path()));
        LanguagesManager::instance().setCurrentLanguage("en");
    }
    void TearDown() override { Bundle::resetAll(); }

    std::shared_ptr<Bundle> library_;
    testing::TemporaryDirectory emptyHost_;
};

TEST_F(LibraryTextsTest, InfoNamesTheBundleAndItsVersion) {
    EXPECT_EQ(library_->infoString("CFBundleIdentifier"), "com.tidewell.Orvanta");
    EXPECT_EQ(library_->shortVersionString(), "1.0.0");
}

// The arguments each format text is given by the code that shows it.
const std::map<K, std::vector<FormatArgument>> kFormatArguments = {
    {K::callTo, {"+1 555 0100"}},
    {K::sendEmailMessage, {"someone@example.com"}},
    {K::accessibilityAgentIsTyping, {"Ann"}},
    {K::minutesAgo, {5}},
    {K::ttrOffHoursResponseMessageToday, {"9:00"}},
    {K::ttrOffHoursResponseMessageTomorrow, {"9:00"}},
    {K::ttrOffHoursResponseMessageDate, {"Monday 9:00"}},
    {K::ttrResponseMessage, {"2 hours"}},
    {K::unreadMessages, {"3"}},
    {K::numberOfDays, {2}},
    {K::numberOfHours, {2}},
    {K::numberOfMinutes, {2}},
    {K::conversationEndedByAgent, {"Ann", "Monday"}},
    {K::conversationEndedByAgentWithoutName, {"Monday"}},
    {K::conversationEndedByYou, {"Monday"}},
    {K::secureFormConsumerSubmissionMessage, {"Card details"}},
    {K::accessibilityMessageFromUser, {"hello"}},
    {K::accessibilityPhotoMessageFromAgentWithName, {"Ann"}},
    {K::accessibilityMessageFromAgentWithName, {"Ann", "hello"}},
    {K::accessibilityMessageFromAgentWithoutName, {"hello"}},
};

TEST_F(LibraryTextsTest, EveryKeyHasAnEnglishTextThatFitsItsArguments) {
    for (K key : allQVLanguagesKeys()) {
        const std::string text = LanguagesManager::localizedStringForKey(key);
        // This is what the lookup returns for a key in no table, so equality with it below means
        // the English text is missing.
        const std::string framed = "!! " + std::string(rawValue(key)) + " !!";
        EXPECT_FALSE(text.empty()) << rawValue(key);
        EXPECT_NE(text, framed) << rawValue(key);

        const auto arguments = kFormatArguments.find(key);
        // A named vector lets both branches below be lvalues of one type, so given refers to a
        // list instead of copying it.
        const std::vector<FormatArgument> none;
        const auto& given = arguments == kFormatArguments.end() ? none : arguments->second;
        // Keys without an entry in the table are filled with no arguments. A stray placeholder in
        // such a text then gives nullopt, as does a new format text whose arguments were not added
        // to the table.
        const auto filled = LocalizedFormat::apply(text, given);
        // Ends the test at the first misfit, because filled is dereferenced below.
        ASSERT_TRUE(filled.has_value()) << rawValue(key) << ": " << text;
        for (const auto& argument : given) {
            // Looks for the argument as it is displayed, so for minutesAgo the result must contain
            // "5".
            EXPECT_NE(filled->find(argument.description()), std::string::npos) << rawValue(key);
        }
    }
}

}  // namespace
}  // namespace orvanta
