/*
 * Drives a shown conversation screen through the actions its messages offer: tapping a phone
 * number or a link, asking for the time-to-respond text, and resending a failed message. The
 * fixture saves a conversation and shows the screen before a test body runs; the test then calls
 * the screen or its actions role directly and reads back the presented alert, the opened URLs, the
 * returned text or the message's status. Device idiom, screen settings and the link confirmation
 * are shared between tests, so TearDown puts them back.
 */
#include "ConversationScreenFixture.h"

#include "cells/CellLinkOpener.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/controllers/AlertController.h"
#include "screens/conversation/ConversationMessageActions.h"
#include "views/settings/ScreenSettings.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;
using platform::ui::Application;

class MessageActionsTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        makeConversation();
        // Saved before show(), so the conversation is already stored when the screen loads.
        save();
        show();
    }
    void TearDown() override {
        // The confirmation is static, and one test installs a lambda holding a reference to its
        // own local vector; left in place, it would write to a dead vector when a later test opens
        // a link.
        CellLinkOpener::setConfirmation({});
        platform::ui::Device::current().reset();
        ScreenSettings::shared().reset();
        ConversationScreenTest::TearDown();
    }
    // Null when nothing is presented, and also when the presented controller is not an
    // AlertController.
    std::shared_ptr<AlertController> presented() {
        return std::dynamic_pointer_cast<AlertController>(screen->presentedViewController());
    }
    platform::ui::AttributedLabel label;
};

TEST_F(MessageActionsTest, PhoneURLsKeepOnlyDialableCharacters) {
    struct Case {
        std::string number;
        std::optional<std::string> url;
    };
    // Spaces, brackets, dashes and letters are dropped, + and * stay, and # is escaped, so *31#555
    // becomes *31%23555. In the ?body=x&to=evil case the tail holds nothing dialable, which leaves
    // 5551234. Input without a dialable character gives no URL instead of a bare tel: prefix.
    for (const auto& [number, url] : std::vector<Case>{
             {"+1 (555) 123-4567", "tel:+15551234567"},
             {"555 1234", "tel:5551234"},
             {"*31#555", "tel:*31%23555"},
             {"555-1234?body=x&to=evil", "tel:5551234"},
             {"", std::nullopt},
             {"call me", std::nullopt},
         }) {
        EXPECT_EQ(ConversationMessageActions::phoneURL("tel:", number), url) << number;
    }
}

TEST_F(MessageActionsTest, PhoneSheetOffersCallMessageAndFaceTimeInOrder) {
    screen->attributedLabelDidSelectPhoneNumber(label, "+1 555 123");
    auto sheet = presented();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), AlertControllerStyle::actionSheet);
    std::vector<std::string> titles;
    for (const auto& action : sheet->actions()) titles.push_back(action->title().value_or(""));
    // Cancel comes first in the action list, and the call title keeps the number as it was tapped,
    // spaces included; stripping applies to the URL alone.
    EXPECT_EQ(titles, (std::vector<std::string>{text(QVLanguagesKeys::cancel),
                                                LanguagesManager::localizedFormat(QVLanguagesKeys::callTo, {"+1 555 123"}),
                                                text(QVLanguagesKeys::sendMessage), text(QVLanguagesKeys::facetimeAudio)}));
    // The choice is the user's confirmation: it leaves the application at once, even with a host
    // that refuses every link, and the host is not asked.
    std::vector<std::string> asked;
    CellLinkOpener::setConfirmation([&asked](const std::string& url, CellLinkOpener::Decision decision) {
        asked.push_back(url);
        decision(false);
    });
    // The application object is shared and keeps a list of opened URLs, so the test counts from
    // the present size, not from zero.
    const auto before = Application::shared().openedURLs().size();
    ASSERT_TRUE(sheet->tapAction(text(QVLanguagesKeys::facetimeAudio)));
    advance(0.5);
    ASSERT_EQ(Application::shared().openedURLs().size(), before + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), "facetime:+1555123");
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(presented());

    // The same tap that gave an action sheet above gives an alert once the device reports itself
    // as a pad.
    platform::ui::Device::current().setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::pad);
    screen->attributedLabelDidSelectPhoneNumber(label, "555");
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->preferredStyle(), AlertControllerStyle::alert);
}

TEST_F(MessageActionsTest, LinksOpenThroughTheSystemOrTellWhyNot) {
    const auto before = Application::shared().openedURLs().size();
    // A tap that carries no URL is ignored: nothing opens and no error is shown.
    screen->attributedLabelDidSelectLink(label, std::nullopt);
    runUntilIdle();
    EXPECT_EQ(Application::shared().openedURLs().size(), before);
    EXPECT_FALSE(presented());

    screen->attributedLabelDidSelectLink(label, "https://example.com/a");
    runUntilIdle();
    ASSERT_EQ(Application::shared().openedURLs().size(), before + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), "https://example.com/a");

    // From here the system refuses what it is asked to open, which is what leads to the invalid
    // link alert.
    Application::shared().setUrlHandler([](const std::string&) { return false; });
    screen->attributedLabelDidSelectLink(label, "weird:thing");
    runUntilIdle();
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->message(), text(QVLanguagesKeys::invalidHyperLinkError));
    // The first alert has to be gone before the next tap, or presented() could return it in place
    // of the mail alert.
    screen->dismiss(false);
    runUntilIdle();

    // A mail link in any case takes the mail road (there is no mail account here).
    screen->attributedLabelDidSelectLink(label, "MAILTO:someone@example.com");
    runUntilIdle();
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->title(), text(QVLanguagesKeys::cantSendMail));
    // Still one above the start: neither the refused link nor the mail link was added to the
    // opened URLs.
    EXPECT_EQ(Application::shared().openedURLs().size(), before + 1);
}

TEST_F(MessageActionsTest, TimeToRespondTextShowsTheTimeOnlyWhenAsked) {
    const platform::foundation::Date when(kNow + 600);
    // With the setting at its default the wait is left out, so 10 minutes and 2 hours give the
    // same general text.
    EXPECT_EQ(screen->ttrText("10 minutes", when), text(QVLanguagesKeys::anAgentWillRespondShortly));
    EXPECT_EQ(screen->ttrText("2 hours", when), text(QVLanguagesKeys::anAgentWillRespondShortly));
    ScreenSettings::shared().ttrShouldShowTimestamp = true;
    EXPECT_EQ(screen->ttrText("10 minutes", when),
              LanguagesManager::localizedFormat(QVLanguagesKeys::ttrResponseMessage, {"10 minutes"}));
}

}  // namespace
}  // namespace orvanta::testing

namespace orvanta::testing {
namespace {

TEST_F(MessageActionsTest, ResendOffersRetryUnlessTheConversationEndedOrTheMessageIsMasked) {
    auto conversation = screen->conversation();
    ASSERT_TRUE(conversation);
    auto failed = userMessage(conversation, 7, kNow - 30);
    // The error status is set by hand and saved, which gives the sheet a failed message without a
    // real failed send.
    failed->setStatus(Status::error);
    auto masked = makeMessage(conversation, "****", Type::userMasked, kNow - 20, 8);
    save();

    screen->messageActionsRole().showResendMessageActionSheet(masked);
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->message(), text(QVLanguagesKeys::maskedMessageResendError));
    // The single action means a masked message gets an explanation and no retry.
    ASSERT_EQ(presented()->actions().size(), 1U);
    screen->dismiss(false);
    runUntilIdle();

    screen->messageActionsRole().showResendMessageActionSheet(failed);
    auto sheet = presented();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), text(QVLanguagesKeys::sentMessageErrorTitle));
    ASSERT_EQ(sheet->actions().size(), 2U);
    EXPECT_EQ(sheet->actions()[0]->title(), text(QVLanguagesKeys::retry));
    EXPECT_EQ(sheet->actions()[1]->title(), text(QVLanguagesKeys::cancel));
    ASSERT_TRUE(sheet->tapAction(text(QVLanguagesKeys::retry)));
    advance(0.5);
    EXPECT_NE(failed->status(), Status::error);  // back to pending and published again

    // A resolved conversation wins over a masked message.
    conversation->setResolved(true);
    screen->messageActionsRole().showResendMessageActionSheet(masked);
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->message(), text(QVLanguagesKeys::conversationAlreadyEnded));
}

}  // namespace
}  // namespace orvanta::testing
