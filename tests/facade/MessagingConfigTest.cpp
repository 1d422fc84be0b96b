/*
 * Checks the library's process-wide settings object: the values it starts with, that assignments
 * are kept as given, and the assignments that also act elsewhere, on the texts' language and on
 * the deletion of old conversations. Starting values are compared through tables of name, actual
 * and expected value, each walked by one loop. Tests that depend on the object's first creation
 * run in a child process, while the others share one object and may leave it changed for the tests
 * after them. Callbacks installed by a test refer to its local variables, so they are taken out
 * again before those variables go.
 */
#include "facade/MessagingConfig.h"

#include "foundation/localization/FoundationSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "platform/ui/app/Application.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::ui::Color;

// Colours written as the designers give them, independent of the library's parser.
Color rgb(int r, int g, int b, int a = 255) { return Color::fromRgb255(r, g, b, a / 255.0); }

// The settings object lives as long as the process and takes its defaults when it is first
// used. A check of the defaults therefore runs in a child process started afresh, where no
// earlier test of the same program can have made or changed the object; the child's failures
// show in the parent's report.
template <typename Check>
void inFreshProcess(Check check) {
    // The threadsafe style starts the test program again for the child and runs it up to this
    // statement. The fast style would only fork, and the child would inherit a settings object
    // that an earlier test had already made or changed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the outcome to the parent: 1 when an expectation failed in the child,
    // 0 otherwise. An ASSERT inside check returns from check only, so the exit line still runs and
    // reports it. A child ended by a signal fails too, as it did not exit with 0.
    EXPECT_EXIT(
        {
            check();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Must run through inFreshProcess, before anything else assigns to the settings. It uses EXPECT
// throughout, so one run lists each default that differs instead of stopping at the first.
void checkDefaults() {
    const auto& config = MessagingConfig::shared();

    struct ColorCase {
        const char* name;
        Color actual;
        Color expected;
    };
    // rgb takes alpha from 0 to 255 and divides it, so 242 becomes 242 / 255.0, about 0.949. Color
    // takes the fraction itself, as in 0.5 and 0.8. A fraction passed to rgb would be cut to the
    // integer 0, which is fully transparent.
    const ColorCase colors[] = {
        {"remoteUserBubbleBackgroundColor", config.remoteUserBubbleBackgroundColor, rgb(0x00, 0x4D, 0xC9)},
        {"remoteUserBubbleTextColor", config.remoteUserBubbleTextColor, rgb(255, 255, 255)},
        {"remoteUserBubbleTimestampColor", config.remoteUserBubbleTimestampColor, rgb(0x5B, 0x5C, 0x5E)},
        {"userBubbleBackgroundColor", config.userBubbleBackgroundColor, rgb(0xED, 0xED, 0xED)},
        {"userBubbleLinkColor", config.userBubbleLinkColor, rgb(0x00, 0x00, 0xEE)},
        {"userBubbleErrorTextColor", config.userBubbleErrorTextColor, rgb(0xDE, 0x0A, 0x23)},
        {"linkPreviewSiteNameTextColor", config.linkPreviewSiteNameTextColor, rgb(0xB7, 0xB8, 0xB9)},
        {"linkPreviewBorderColor", config.linkPreviewBorderColor, rgb(0xE2, 0xE3, 0xE3)},
        {"unreadCountBadgeBackgroundColor", config.unreadCountBadgeBackgroundColor, rgb(0xE7, 0x24, 0x2D)},
        {"unreadMessagesDividerBackgroundColor", config.unreadMessagesDividerBackgroundColor, rgb(0xF5, 0xF5, 0xF5)},
        {"dateSeparatorTextColor", config.dateSeparatorTextColor, rgb(0x46, 0x47, 0x4A)},
        {"dateSeparatorLineBackgroundColor", config.dateSeparatorLineBackgroundColor, Color(0, 0, 0, 0)},
        {"dateSeparatorBackgroundColor", config.dateSeparatorBackgroundColor, rgb(255, 255, 255)},
        {"sendButtonEnabledColor", config.sendButtonEnabledColor, rgb(0x03, 0x62, 0xAC)},
        {"cameraButtonDisabledColor", config.cameraButtonDisabledColor, rgb(0x8B, 0x8A, 0x8F)},
        {"fileCellLoaderFillColor", config.fileCellLoaderFillColor, Color(0, 0, 0, 0.5)},
        {"fileCellLoaderRingBackgroundColor", config.fileCellLoaderRingBackgroundColor, Color::lightGray()},
        {"secureFormNavigationBackgroundColor", config.secureFormNavigationBackgroundColor, rgb(0x22, 0x9A, 0x49)},
        {"secureFormBubbleBorderColor", config.secureFormBubbleBorderColor, rgb(0xD4, 0xD4, 0xD5)},
        {"secureFormBubbleLoadingIndicatorColor", config.secureFormBubbleLoadingIndicatorColor, rgb(0x46, 0x47, 0x4A)},
        {"connectionStatusConnectingBackgroundColor", config.connectionStatusConnectingBackgroundColor,
         rgb(0xF5, 0xF5, 0xF5, 242)},
        {"connectionStatusFailedToConnectBackgroundColor", config.connectionStatusFailedToConnectBackgroundColor,
         Color(0, 0, 0, 0.8)},
    };
    for (const auto& c : colors) {
        EXPECT_EQ(c.actual, c.expected) << c.name << ": " << c.actual.debugDescription();
    }

    // One column type serves fractions and counts. An integer variable does not convert to double
    // implicitly inside braces, hence the casts in the table. Expected counts such as 60 are small
    // enough for a double to hold exactly.
    struct NumberCase {
        const char* name;
        double actual;
        double expected;
    };
    // 0.3F is written as a float on purpose: widened to double it is about 0.300000012, which is
    // not the double 0.3. An expected value has to have the precision its setting is stored with,
    // or the comparison below fails.
    const NumberCase numbers[] = {
        {"remoteUserBubbleBorderWidth", config.remoteUserBubbleBorderWidth, 2.0},
        {"remoteUserBubbleLongPressOverlayAlpha", config.remoteUserBubbleLongPressOverlayAlpha, 0.3F},
        {"remoteUserBubbleBottomLeftCornerRadius", config.remoteUserBubbleBottomLeftCornerRadius, 0.0},
        {"userBubbleBottomRightCornerRadius", config.userBubbleBottomRightCornerRadius, 0.0},
        {"userBubbleTopLeftCornerRadius", config.userBubbleTopLeftCornerRadius, 8.0},
        {"maxPreviousConversationToPresent", static_cast<double>(config.maxPreviousConversationToPresent), 2},
        {"deleteClosedConversationOlderThanMonths",
         static_cast<double>(config.deleteClosedConversationOlderThanMonths()), 13},
        {"unreadCountBadgeCornerRadius", config.unreadCountBadgeCornerRadius, 12.0},
        {"scrollToBottomButtonCornerRadius", config.scrollToBottomButtonCornerRadius, 20.0},
        {"inputTextViewCornerRadius", config.inputTextViewCornerRadius, 17.0},
        {"notificationShowDurationInSeconds", config.notificationShowDurationInSeconds, 3.0},
        {"sendingMessageTimeoutInMinutes", static_cast<double>(config.sendingMessageTimeoutInMinutes), 60},
        {"ttrFirstTimeDelay", config.ttrFirstTimeDelay, 10.0},
        {"ttrBannerOpacityAlpha", config.ttrBannerOpacityAlpha, 0.8},
        {"ttrShowFrequencyInSeconds", static_cast<double>(config.ttrShowFrequencyInSeconds), 8},
        {"maxNumberOfSavedFilesOnDisk", static_cast<double>(config.maxNumberOfSavedFilesOnDisk), 20},
        {"urlRealTimePreviewBorderWidth", config.urlRealTimePreviewBorderWidth, 1.0},
        {"structuredContentMapLatitudeDeltaDeltaSpan", config.structuredContentMapLatitudeDeltaDeltaSpan, 0.01},
        {"structuredContentMapLongitudeDeltaSpan", config.structuredContentMapLongitudeDeltaSpan, 0.01},
    };
    // EXPECT_DOUBLE_EQ allows a difference of four units in the last place, far less than the gap
    // of about 0.00000001 between 0.3F and 0.3.
    for (const auto& c : numbers) {
        EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.name;
    }

    struct SwitchCase {
        const char* name;
        bool actual;
        bool expected;
    };
    const SwitchCase switches[] = {
        {"enableLinkPreview", config.enableLinkPreview, true},
        {"isReadReceiptTextMode", config.isReadReceiptTextMode, true},
        {"enableVibrationOnMessageFromRemoteUser", config.enableVibrationOnMessageFromRemoteUser, false},
        {"scrollToBottomButtonEnabled", config.scrollToBottomButtonEnabled, true},
        {"retrieveAssignedAgentFromLastClosedConversation", config.retrieveAssignedAgentFromLastClosedConversation,
         true},
        {"ttrShouldShowTimestamp", config.ttrShouldShowTimestamp, false},
        {"toastNotificationsEnabled", config.toastNotificationsEnabled, true},
        {"enableClientOnlyMasking", config.enableClientOnlyMasking, false},
        {"enablePhotoSharing", config.enablePhotoSharing, false},
        {"useNonOGTagsForLinkPreview", config.useNonOGTagsForLinkPreview, true},
        {"secureFormUIStatusBarStyleLightContent", config.secureFormUIStatusBarStyleLightContent, true},
        {"secureFormHideLogo", config.secureFormHideLogo, false},
        {"enableStrucutredContent", config.enableStrucutredContent, true},
    };
    for (const auto& c : switches) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }

    // Texts and fonts (font settings hold names).
    struct TextCase {
        const char* name;
        // Optional on both sides, so that a setting with no value is told apart from one that
        // holds a text: std::nullopt equals only another empty optional, whatever the length of
        // the text.
        std::optional<std::string> actual;
        std::optional<std::string> expected;
    };
    const TextCase texts[] = {
        {"allConversationsTitle", config.allConversationsTitle, "Conversations"},
        {"brandName", config.brandName, ""},
        {"offHoursTimeZoneName", config.offHoursTimeZoneName, ""},
        {"clientOnlyMaskingRegex", config.clientOnlyMaskingRegex, ""},
        {"secureFormCustomFontName", config.secureFormCustomFontName, "Helvetica"},
        {"customFontNameConversationFeed", config.customFontNameConversationFeed, std::nullopt},
        {"customFontNameNonConversationFeed", config.customFontNameNonConversationFeed, std::nullopt},
        {"bubbleUrlLinksRegex", config.bubbleUrlLinksRegex, std::nullopt},
        {"qvDateFormat", config.qvDateFormat, std::nullopt},
        {"country", config.country, std::nullopt},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }

    EXPECT_EQ(config.checkmarkVisibility, CheckmarksState::upToRead);
    // Pins the number behind the enumerator as well, so reordering or renumbering the enumerators
    // fails here even though the comparison by name still holds.
    EXPECT_EQ(rawValue(config.checkmarkVisibility), 3);
    EXPECT_EQ(config.language(), QVLanguage::deviceLanguage);
    EXPECT_EQ(config.accountEnvironment, QVAccountEnviroment::production);
    EXPECT_EQ(config.urlPreviewStyle, QVUrlPreviewStyle::small);
    EXPECT_EQ(config.conversationStatusBarStyle, platform::ui::StatusBarStyle::lightContent);
    EXPECT_FALSE(config.customButtonImage.has_value());
    EXPECT_FALSE(config.brandAvatarImage.has_value());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with the prefix. The next line looks for the path with its %@ still in place, so
    // the setting must hold the template and not a filled-in address. What stands between the two
    // is not checked.
    EXPECT_EQ(config.ndrsDomain.rfind("https://", 0), 0U);
    EXPECT_NE(config.ndrsDomain.find("/ndrx/account/%@/service/baseURI.json?version=1.0"), std::string::npos);
}

// In the shared process the outcome would depend on the order of tests:
// AssignmentsAreStoredUnchanged, for one, leaves brandName at "Acme" and the conversation count at
// its maximum.
TEST(MessagingConfigTest, DefaultsAreTheDocumentedValues) { inFreshProcess(checkDefaults); }

TEST(MessagingConfigTest, OneInstanceFromEveryThread) {
    // The futures are kept until all eight calls are started. The destructor of a future from
    // std::async waits for its task, so dropping each one inside the loop would run the calls one
    // after another.
    std::vector<std::future<MessagingConfig*>> firsts;
    for (int i = 0; i < 8; ++i) {
        // Without std::launch::async the call could be deferred until get() and then run on the
        // test's own thread.
        firsts.push_back(std::async(std::launch::async, [] { return &MessagingConfig::shared(); }));
    }
    for (auto& first : firsts) {
        EXPECT_EQ(first.get(), &MessagingConfig::shared());
    }
}

TEST(MessagingConfigTest, AssignmentsAreStoredUnchanged) {
    auto& config = MessagingConfig::shared();
    // A negative radius here and an opacity above 1 on the next line: the settings neither clamp
    // nor reject a value.
    config.remoteUserBubbleTopLeftCornerRadius = -4.0F;
    config.userBubbleLongPressOverlayAlpha = 7.5F;
    config.realTimeMaskingRegex = "";
    config.brandName = "Acme";
    // The largest value, 18446744073709551615, shows that the count keeps all 64 bits. A detour
    // through double would round it up to 2 to the power of 64.
    config.maxPreviousConversationToPresent = std::numeric_limits<std::uint64_t>::max();
    // Assigned so that the last check can show that the date separator's background does not
    // follow a later change of this colour.
    config.conversationBackgroundColor = Color(0.1, 0.2, 0.3);

    // Exact comparison is right here, as -4.0 and 7.5 have exact binary forms.
    EXPECT_EQ(config.remoteUserBubbleTopLeftCornerRadius, -4.0F);
    EXPECT_EQ(config.userBubbleLongPressOverlayAlpha, 7.5F);
    EXPECT_EQ(config.realTimeMaskingRegex, "");
    // Read through a new call of shared(), which shows that the assignment reached the one object
    // and not a copy.
    EXPECT_EQ(MessagingConfig::shared().brandName, "Acme");
    EXPECT_EQ(config.maxPreviousConversationToPresent, std::numeric_limits<std::uint64_t>::max());
    // Taken from the background at creation, independent afterwards.
    EXPECT_EQ(config.dateSeparatorBackgroundColor, Color::white());
}

TEST(MessagingConfigTest, SendButtonImageComesFromTheLibraryBundle) {
    inFreshProcess([] {
        std::vector<std::string> asked;
        // Has to be set before the first use of shared() in this process, because the image is
        // looked up when the settings object is made. It answers any name with an image and notes
        // what was asked.
        platform::ui::Image::setNamedLoader([&asked](const std::string& name, const std::string& bundleId) {
            asked.push_back(bundleId + "/" + name);
            return std::optional<platform::ui::Image>(platform::ui::Image({24, 24}).withName(name));
        });
        const auto& image = MessagingConfig::shared().sendButtonImage;
        // The loader refers to the local asked, and the ASSERT below can leave the lambda early,
        // so it is removed before the checks.
        platform::ui::Image::setNamedLoader(nullptr);

        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->name(), "sendMessageIcon");
        // Comparing the whole list also proves that there was exactly one lookup, with no other
        // bundle or name tried first.
        EXPECT_EQ(asked, std::vector<std::string>{"com.tidewell.Orvanta/sendMessageIcon"});
    });
}

TEST(MessagingConfigTest, SendButtonImageIsNoneWithoutTheImage) {
    // No loader is set here, so the setting has to stay without a value rather than hold a blank
    // image.
    inFreshProcess([] { EXPECT_FALSE(MessagingConfig::shared().sendButtonImage.has_value()); });
}

TEST(MessagingConfigTest, LanguageAssignmentSetsTheTextsLanguage) {
    auto& config = MessagingConfig::shared();
    config.setLanguage(QVLanguage::french);
    EXPECT_EQ(config.language(), QVLanguage::french);
    EXPECT_EQ(LanguagesManager::instance().currentLanguage(), "fr");

    config.setLanguage(QVLanguage::englishUK);
    EXPECT_EQ(LanguagesManager::instance().currentLanguage(), "en-GB");

    // The same value again still acts.
    LanguagesManager::instance().setCurrentLanguage("de");
    // A setter that returned early on an equal value would leave "de" in place.
    config.setLanguage(QVLanguage::englishUK);
    EXPECT_EQ(LanguagesManager::instance().currentLanguage(), "en-GB");

    // The expected language is computed, since it depends on the machine that runs the test. This
    // also puts the setting back to its default for later tests.
    config.setLanguage(QVLanguage::deviceLanguage);
    EXPECT_EQ(LanguagesManager::instance().currentLanguage(),
              LanguagesManager::sdkLanguageFromLocalePreferredLanguage());
}

TEST(MessagingConfigTest, FoundationReadsLanguageAndCountryFromTheSettings) {
    auto& config = MessagingConfig::shared();
    config.setLanguage(QVLanguage::german);
    config.country = "AT";
    EXPECT_EQ(FoundationSettings::language(), QVLanguage::german);
    EXPECT_EQ(FoundationSettings::country(), std::optional<std::string>("AT"));

    // The second read shows that the country is fetched from the settings at the time of the call,
    // not kept from the first read. It also restores the default, which is no value.
    config.country.reset();
    EXPECT_EQ(FoundationSettings::country(), std::nullopt);
}

TEST(MessagingConfigTest, TheDefaultMonthsRunNoDeletionPass) {
    inFreshProcess([] {
        int passes = 0;
        // The counter is checked inside the child, since the parent's memory does not see what the
        // child counts.
        MessagingConfig::installDeleteOldConversations([&passes] { ++passes; });
        EXPECT_EQ(MessagingConfig::shared().deleteClosedConversationOlderThanMonths(), 13U);
        MessagingConfig::installDeleteOldConversations(nullptr);
        EXPECT_EQ(passes, 0);
    });
}

TEST(MessagingConfigTest, EveryMonthsAssignmentRunsTheDeletionPass) {
    // Made first: making the settings object installs the store's own pass.
    auto& config = MessagingConfig::shared();
    std::vector<std::uint64_t> passes;
    // The pass reads the setting itself, so the list records what a deletion would see. The months
    // must be stored before the pass runs: in the other order the assignment of 0 would record 13
    // again.
    MessagingConfig::installDeleteOldConversations(
        [&passes] { passes.push_back(MessagingConfig::shared().deleteClosedConversationOlderThanMonths()); });

    // 13 is also the default, so assigning a value equal to the current one still runs a pass, and
    // so does 0.
    config.setDeleteClosedConversationOlderThanMonths(13);
    config.setDeleteClosedConversationOlderThanMonths(0);
    EXPECT_EQ(passes, (std::vector<std::uint64_t>{13, 0}));

    // Beyond the signed 64-bit month count: stored, but no pass on a meaningless age.
    const auto huge = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    // huge is 9223372036854775808, one more than a signed 64-bit integer can hold. The next
    // assignment, 9223372036854775807, is the last value that still runs a pass.
    config.setDeleteClosedConversationOlderThanMonths(huge);
    EXPECT_EQ(config.deleteClosedConversationOlderThanMonths(), huge);
    config.setDeleteClosedConversationOlderThanMonths(
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    // Two passes from 13 and 0, none from huge, one from the signed maximum.
    EXPECT_EQ(passes.size(), 3U);

    // With no pass installed an assignment must still store its value: 5 is kept and the count
    // stays at 3. Removing the pass also drops its reference to the local list.
    MessagingConfig::installDeleteOldConversations(nullptr);
    config.setDeleteClosedConversationOlderThanMonths(5);
    EXPECT_EQ(passes.size(), 3U);
    EXPECT_EQ(config.deleteClosedConversationOlderThanMonths(), 5U);

    // Back to the default and the store's own pass, for the tests that run after this one.
    config.setDeleteClosedConversationOlderThanMonths(13);
    // Installed only after 13 is stored again. In the other order, restoring the default would
    // itself run a deletion on the store.
    MessagingConfig::installDeleteOldConversations([] { ConversationDataManager::instance().deleteOldConversations(); });
}

}  // namespace
}  // namespace orvanta
