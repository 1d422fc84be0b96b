#include "cells/ConversationCellHelper.h"
#include "CellsTestFixture.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/controls/LinkDetection.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using State = MessageCheckmarkState;
using platform::ui::AttributedLabel;

using ConversationCellHelperTest = CellsTest;

TEST_F(ConversationCellHelperTest, CheckmarkStateByStatusAndVisibility) {
    const struct {
        std::optional<std::string> status;
        State upToSent, upToAccepted, upToRead;
    } table[] = {
        {"created", State::none, State::none, State::none},
        {"pending", State::none, State::none, State::none},
        {"distributed", State::sent, State::sent, State::sent},
        {"accept", State::sent, State::accepted, State::accepted},
        {"read", State::sent, State::accepted, State::read},
        {"error", State::none, State::none, State::none},
        {"viewed", State::none, State::none, State::none},
        {"delivered", State::none, State::none, State::none},
        {std::nullopt, State::none, State::none, State::none},
    };
    for (const auto& row : table) {
        auto shown = message("userMsg", row.status);
        const auto label = row.status.value_or("<none>");
        ScreenSettings::shared().checkmarkVisibility = CheckmarksState::upToSent;
        EXPECT_EQ(ConversationCellHelper::checkmarkCurrentStateForMessage(*shown), row.upToSent) << label;
        ScreenSettings::shared().checkmarkVisibility = CheckmarksState::upToAccepted;
        EXPECT_EQ(ConversationCellHelper::checkmarkCurrentStateForMessage(*shown), row.upToAccepted) << label;
        ScreenSettings::shared().checkmarkVisibility = CheckmarksState::upToRead;
        EXPECT_EQ(ConversationCellHelper::checkmarkCurrentStateForMessage(*shown), row.upToRead) << label;
    }
    EXPECT_EQ(messageCheckmarkStateFromRaw(3), State::read);
    EXPECT_FALSE(messageCheckmarkStateFromRaw(0));
    EXPECT_FALSE(messageCheckmarkStateFromRaw(5));
}

TEST_F(ConversationCellHelperTest, ImageTintAndReceiptTextUnderDefaultSettings) {
    const auto& config = ScreenSettings::shared();
    const auto text = [](QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); };
    const struct {
        std::string status;
        std::optional<std::string> image;
        platform::ui::Color tint;
        std::string receipt;
    } table[] = {
        {"distributed", "sent", config.checkmarkSentColor, text(QVLanguagesKeys::readReceiptTextSent)},
        {"accept", "received", config.checkmarkDistributedColor, text(QVLanguagesKeys::readReceiptTextDistributed)},
        {"read", "received", config.checkmarkReadColor, text(QVLanguagesKeys::readReceiptTextRead)},
        {"pending", std::nullopt, config.checkmarkSentColor, ""},
        {"created", std::nullopt, config.checkmarkSentColor, ""},
        {"error", std::nullopt, config.checkmarkSentColor, ""},
        {"viewed", std::nullopt, config.checkmarkSentColor, ""},
    };
    for (const auto& row : table) {
        auto shown = message("userMsg", row.status);
        const auto image = ConversationCellHelper::checkmarksImageForMessage(*shown);
        EXPECT_EQ(image ? std::optional(image->name()) : std::nullopt, row.image) << row.status;
        EXPECT_EQ(ConversationCellHelper::checkmarksTintColor(*shown), row.tint) << row.status;
        EXPECT_EQ(ConversationCellHelper::readReceiptTextForMessage(*shown), row.receipt) << row.status;
    }
    EXPECT_NE(text(QVLanguagesKeys::readReceiptTextRead), text(QVLanguagesKeys::readReceiptTextSent));

    availableImages.clear();
    EXPECT_FALSE(ConversationCellHelper::checkmarksImageForMessage(*message("userMsg", "read")));
}

TEST_F(ConversationCellHelperTest, TintFollowsTheStatusWhateverLevelIsShown) {
    auto& config = ScreenSettings::shared();
    ASSERT_NE(config.checkmarkReadColor, config.checkmarkSentColor);
    auto read = message("userMsg", "read");
    const struct {
        CheckmarksState level;
        const char* image;
    } levels[] = {
        {CheckmarksState::upToSent, "sent"},
        {CheckmarksState::upToAccepted, "received"},
        {CheckmarksState::upToRead, "received"},
    };
    for (const auto& level : levels) {
        config.checkmarkVisibility = level.level;
        EXPECT_EQ(ConversationCellHelper::checkmarksImageForMessage(*read)->name(), level.image) << level.image;
        EXPECT_EQ(ConversationCellHelper::checkmarksTintColor(*read), config.checkmarkReadColor) << level.image;
        EXPECT_EQ(ConversationCellHelper::checkmarksTintColor(*message("userMsg", "accept")),
                  config.checkmarkDistributedColor);
    }
}

TEST_F(ConversationCellHelperTest, LinkLookByMessageType) {
    const auto user = ConversationCellHelper::userMessageLinkAttributes();
    EXPECT_EQ(user.foregroundColor, ScreenSettings::shared().userBubbleLinkColor);
    EXPECT_EQ(user.underlineStyle, 1);
    const auto remote = ConversationCellHelper::remoteMessageLinkAttributes();
    EXPECT_EQ(remote.foregroundColor, ScreenSettings::shared().remoteUserBubbleLinkColor);

    for (const auto* type : {"userMsg", "userMsgMasked", "userPhoto", "userStructuredContent"})
        EXPECT_EQ(ConversationCellHelper::linkAttrs(type), user) << type;
    for (const auto* type : {"remoteUserMsg", "remoteUserPhoto", "remoteUserStructuredContent"})
        EXPECT_EQ(ConversationCellHelper::linkAttrs(type), remote) << type;
    for (const auto* type : {"localSystemMsg", "controllerMsg", "remoteSystemMsg", "remoteUserSecureForm", ""})
        EXPECT_FALSE(ConversationCellHelper::linkAttrs(type)) << type;
}

std::vector<AttributedLabel::Link> linksOf(const AttributedLabel& label) { return label.links(); }

TEST_F(ConversationCellHelperTest, DetectorsFollowWhichExpressionsAreSet) {
    auto& config = ScreenSettings::shared();
    const unsigned link = platform::ui::TextCheckingTypeLink, phone = platform::ui::TextCheckingTypePhoneNumber;
    const struct {
        bool emailAndUrl, phoneSet;
        unsigned detectors;
    } table[] = {{false, false, link | phone}, {false, true, link}, {true, false, phone}, {true, true, 0}};
    for (const auto& row : table) {
        config.bubbleEmailLinksRegex = row.emailAndUrl ? std::optional<std::string>("zz") : std::nullopt;
        config.bubbleUrlLinksRegex = row.emailAndUrl ? std::optional<std::string>("zz") : std::nullopt;
        config.bubblePhoneLinksRegex = row.phoneSet ? std::optional<std::string>("zz") : std::nullopt;
        AttributedLabel label;
        label.setText("call 555 or mail a@b.c");
        ConversationCellHelper::setupHyperlinkDetection(label);
        EXPECT_EQ(label.enabledTextCheckingTypes(), row.detectors);
        EXPECT_EQ(label.text(), "call 555 or mail a@b.c");
    }
}

TEST_F(ConversationCellHelperTest, ExpressionMatchesBecomeLinks) {
    auto& config = ScreenSettings::shared();
    config.bubblePhoneLinksRegex = "[0-9]{3}-[0-9]{4}";
    config.bubbleUrlLinksRegex = "EXAMPLE\\.org";
    config.bubbleEmailLinksRegex = "[a-z]+@[a-z]+\\.[a-z]+";
    AttributedLabel label;
    label.setText("é 555-1234 example.org Me@Host.com");
    ConversationCellHelper::setupHyperlinkDetection(label);
    EXPECT_EQ(label.enabledTextCheckingTypes(), 0u);
    using Kind = AttributedLabel::Link::Kind;
    const std::vector<AttributedLabel::Link> expected = {
        {{2, 8}, Kind::phoneNumber, "555-1234"},
        {{11, 11}, Kind::url, "example.org"},
        {{23, 11}, Kind::url, "mailto:Me@Host.com"},
    };
    EXPECT_EQ(linksOf(label), expected);

    config.bubblePhoneLinksRegex = "([unclosed";
    AttributedLabel broken;
    broken.setText("555-1234 example.org");
    ConversationCellHelper::setupHyperlinkDetection(broken);
    ASSERT_EQ(broken.links().size(), 1u);
    EXPECT_EQ(broken.links()[0].value, "example.org");

    // A long text: only its start is searched, as by the system's detection.
    config.bubblePhoneLinksRegex = "[0-9]{3}-[0-9]{4}";
    AttributedLabel longText;
    const std::string filler(platform::ui::maxDetectedCharacters, 'x');
    longText.setText("555-1234 " + filler + " example.org");
    ConversationCellHelper::setupHyperlinkDetection(longText);
    ASSERT_EQ(longText.links().size(), 1u);
    EXPECT_EQ(longText.links()[0].value, "555-1234");

    AttributedLabel empty;
    ConversationCellHelper::setupHyperlinkDetection(empty);
    EXPECT_TRUE(empty.links().empty());
    EXPECT_EQ(empty.enabledTextCheckingTypes(), 0u);
}

}  // namespace
}  // namespace orvanta::testing

namespace orvanta::testing {
namespace {

TEST_F(ConversationCellHelperTest, TappedLinksOpenOnlyAsWebMailOrPhone) {
    using Kind = AttributedLabel::Link::Kind;
    const struct {
        Kind kind;
        std::string value;
        std::optional<std::string> opened;
    } table[] = {
        {Kind::url, "https://example.org/a?b=c", "https://example.org/a?b=c"},
        {Kind::url, "HTTP://example.org", "HTTP://example.org"},
        {Kind::url, "mailto:me@host.com", "mailto:me@host.com"},
        {Kind::url, "mailto:me@host.com?bcc=all@x.y&body=hi there", "mailto:me@host.com%3Fbcc=all@x.y&body=hi%20there"},
        {Kind::url, "javascript:alert(1)", std::nullopt},
        {Kind::url, "file:///etc/passwd", std::nullopt},
        {Kind::url, "sms:123", std::nullopt},
        {Kind::url, "example.org", std::nullopt},
        {Kind::url, "https://a.b/\nx", std::nullopt},
        {Kind::url, "", std::nullopt},
        {Kind::phoneNumber, "+1 (555) 123-4567", "tel:+15551234567"},
        {Kind::phoneNumber, "555;ext=9", "tel:5559"},
        {Kind::phoneNumber, "call", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(ConversationCellHelper::openableURL({{0, 1}, row.kind, row.value}), row.opened) << row.value;
}

}  // namespace
}  // namespace orvanta::testing
