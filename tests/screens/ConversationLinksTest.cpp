#include "ConversationScreenFixture.h"

#include "cells/CellLinkOpener.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/MailComposeViewController.h"
#include "screens/conversation/MailtoLink.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::Application;
using platform::ui::MailComposeResult;
using platform::ui::MailComposeViewController;

TEST(MailtoLinkTest, RecipientsAreTheDecodedAddressesWithoutTheQuery) {
    using Recipients = std::optional<std::vector<std::string>>;
    struct Case {
        std::string url;
        Recipients recipients;
    };
    for (const auto& [url, recipients] : std::vector<Case>{
             {"mailto:someone@example.com", Recipients{{"someone@example.com"}}},
             {"mailto:someone@example.com?subject=Hi&body=mailto:x", Recipients{{"someone@example.com"}}},
             {"mailto:a@example.com,b@example.com", Recipients{{"a@example.com", "b@example.com"}}},
             {"mailto:%22not%40me%22@example.org", Recipients{{"\"not@me\"@example.org"}}},
             {"mailto:?to=a@example.com&To=b%40example.com", Recipients{{"a@example.com", "b@example.com"}}},
             {"mailto:a@example.com?cc=c@example.com", Recipients{{"a@example.com"}}},
             {"mailto:a@example.com#frag", Recipients{{"a@example.com"}}},
             {"mailto:a%0D%0ABcc:evil@example.com@example.com", std::nullopt},
             {"mailto:a%zz@example.com", std::nullopt},
             {"mailto:nobody", std::nullopt},
             {"mailto:@example.com", std::nullopt},
             {"mailto:", std::nullopt},
             {"mailto:?subject=only", std::nullopt},
             {"MAILTO:someone@example.com", Recipients{{"someone@example.com"}}},
             {"https://example.com/mailto:x@y.z", std::nullopt},
         }) {
        EXPECT_EQ(MailtoLink::recipients(url), recipients) << url;
    }
    EXPECT_TRUE(MailtoLink::isMailto("mailto:x@y.z"));
    EXPECT_TRUE(MailtoLink::isMailto("Mailto:x@y.z"));
    EXPECT_FALSE(MailtoLink::isMailto("mailtox:x@y.z"));
}

class LinksTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        makeConversation();
        save();
        show();
        MailComposeViewController::setCanSendMail(true);
        CellLinkOpener::setConfirmation({});
    }
    void TearDown() override {
        MailComposeViewController::setCanSendMail(false);
        CellLinkOpener::setConfirmation({});
        ConversationScreenTest::TearDown();
    }
    std::shared_ptr<AlertController> alert() {
        return std::dynamic_pointer_cast<AlertController>(screen->presentedViewController());
    }
    void tapLink(const std::string& url) {
        screen->attributedLabelDidSelectLink(label, url);
        runUntilIdle();
    }
    void close() {
        screen->dismiss(false);
        runUntilIdle();
    }
    std::size_t opened() const { return Application::shared().openedURLs().size(); }
    platform::ui::AttributedLabel label;
};

TEST_F(LinksTest, WebLinksOpenAtOnceOtherSchemesOnlyWithTheHostsConsent) {
    struct Case {
        std::string url;
        bool opens;
    };
    for (const auto& [url, opens] : std::vector<Case>{
             {"https://example.com/a?b=c", true},
             {"http://example.com", true},
             {"HTTPS://example.com", true},
             {"ftp://example.com/file", false},
             {"javascript:alert(1)", false},
             {"file:///etc/passwd", false},
             {"FTP://example.com/file", false},
             {"https://exa mple.com/$(rm -rf)", false},
         }) {
        const auto before = opened();
        tapLink(url);
        EXPECT_EQ(opened(), before + (opens ? 1 : 0)) << url;
        if (opens) {
            EXPECT_EQ(Application::shared().openedURLs().back(), url);
            EXPECT_FALSE(alert()) << url;
        } else {
            ASSERT_TRUE(alert()) << url;
            EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::invalidHyperLinkError)) << url;
            ASSERT_EQ(alert()->actions().size(), 1U);
            EXPECT_EQ(alert()->actions()[0]->title(), text(QVLanguagesKeys::ok));
            close();
        }
    }

    std::vector<std::string> asked;
    bool agree = false;
    CellLinkOpener::setConfirmation([&](const std::string& url, CellLinkOpener::Decision decision) {
        asked.push_back(url);
        decision(agree);
    });
    const auto before = opened();
    tapLink("ftp://example.com/file");
    EXPECT_EQ(asked, std::vector<std::string>{"ftp://example.com/file"});
    EXPECT_EQ(opened(), before) << "the host said no";
    agree = true;
    tapLink("myapp://open/42");
    ASSERT_EQ(opened(), before + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), "myapp://open/42");
    EXPECT_FALSE(alert());

    // A web link the system cannot open is refused with the notice.
    Application::shared().setUrlHandler([](const std::string&) { return false; });
    tapLink("https://example.com");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::invalidHyperLinkError));
}

// The sheet is the user's confirmation: the call leaves the application at once, and the host,
// which refuses every link here, is not asked.
TEST_F(LinksTest, APhoneLinkOffersThePhoneChoicesWithOnlyItsDialableCharacters) {
    std::vector<std::string> asked;
    CellLinkOpener::setConfirmation([&](const std::string& url, CellLinkOpener::Decision decision) {
        asked.push_back(url);
        decision(false);
    });
    tapLink("tel:+1-555-0100;ext=7");
    auto sheet = alert();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->actions().size(), 4U);
    EXPECT_EQ(sheet->actions()[1]->title(), LanguagesManager::localizedFormat(QVLanguagesKeys::callTo, {"+1-555-0100"}));
    const auto before = opened();
    ASSERT_TRUE(sheet->tapAction(sheet->actions()[1]->title().value_or("")));
    advance(0.5);
    ASSERT_EQ(opened(), before + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), "tel:+15550100");
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// A scheme is the same in any case: a mail link asks to write to its address, a phone link
// offers the phone choices.
TEST_F(LinksTest, MailAndPhoneLinksAreRecognisedInAnyCase) {
    struct Case {
        std::string url;
        bool mail;
    };
    for (const auto& [url, mail] : std::vector<Case>{
             {"MAILTO:someone@example.com", true},
             {"Mailto:someone@example.com?SUBJECT=Hi", true},
             {"TEL:+1-555-0100", false},
             {"tEl:+1-555-0100;ext=7", false},
         }) {
        tapLink(url);
        auto shown = alert();
        ASSERT_TRUE(shown) << url;
        if (mail) {
            EXPECT_EQ(shown->title(), text(QVLanguagesKeys::sendEmailTitle)) << url;
            EXPECT_EQ(shown->message(),
                      LanguagesManager::localizedFormat(QVLanguagesKeys::sendEmailMessage, {"someone@example.com"}))
                << url;
        } else {
            ASSERT_EQ(shown->actions().size(), 4U) << url;
            EXPECT_EQ(shown->actions()[1]->title(),
                      LanguagesManager::localizedFormat(QVLanguagesKeys::callTo, {"+1-555-0100"}))
                << url;
        }
        close();
    }
    EXPECT_TRUE(Application::shared().openedURLs().empty());
}

TEST_F(LinksTest, AMailLinkWithoutAMailAccountTellsSo) {
    MailComposeViewController::setCanSendMail(false);
    tapLink("mailto:someone@example.com");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), text(QVLanguagesKeys::cantSendMail));
    EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::noEmailOnDeviceError));
    ASSERT_EQ(alert()->actions().size(), 1U);
    EXPECT_EQ(alert()->actions()[0]->style(), AlertActionStyle::defaultStyle);
}

TEST_F(LinksTest, AMailLinkIsConfirmedThenComposedToItsAddressOnly) {
    tapLink("mailto:someone@example.com?subject=Hello&body=Secret");
    auto confirm = alert();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), text(QVLanguagesKeys::sendEmailTitle));
    EXPECT_EQ(confirm->message(), LanguagesManager::localizedFormat(QVLanguagesKeys::sendEmailMessage, {"someone@example.com"}));
    ASSERT_EQ(confirm->actions().size(), 2U);
    EXPECT_EQ(confirm->actions()[0]->title(), text(QVLanguagesKeys::yes));
    EXPECT_EQ(confirm->actions()[1]->title(), text(QVLanguagesKeys::notNow));

    ASSERT_TRUE(confirm->tapAction(text(QVLanguagesKeys::notNow)));
    advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());

    tapLink("mailto:someone@example.com?subject=Hello&body=Secret");
    ASSERT_TRUE(alert()->tapAction(text(QVLanguagesKeys::yes)));
    advance(1.0);
    auto composer = std::dynamic_pointer_cast<MailComposeViewController>(screen->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"someone@example.com"});
    EXPECT_TRUE(composer->subject().empty());
    EXPECT_TRUE(composer->messageBody().empty());
    EXPECT_TRUE(Application::shared().openedURLs().empty() ||
                Application::shared().openedURLs().back().rfind("mailto:", 0) != 0);

    // Sent: the composer goes and nothing else shows.
    composer->simulateFinish(MailComposeResult::sent);
    advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(LinksTest, AFailedMailShowsTheMailErrorOnceTheComposerIsGone) {
    tapLink("mailto:someone@example.com");
    ASSERT_TRUE(alert()->tapAction(text(QVLanguagesKeys::yes)));
    advance(1.0);
    auto composer = std::dynamic_pointer_cast<MailComposeViewController>(screen->presentedViewController());
    ASSERT_TRUE(composer);
    platform::ui::ViewController::clearPresentationWarnings();
    composer->simulateFinish(MailComposeResult::failed, platform::foundation::Error("MFMailComposeErrorDomain", 1));
    advance(0.5);
    auto error = alert();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->title(), text(QVLanguagesKeys::sentMailErrorTitle));
    EXPECT_EQ(error->message(), text(QVLanguagesKeys::sentMailErrorMessage));
    ASSERT_EQ(error->actions().size(), 1U);
    EXPECT_EQ(error->actions()[0]->title(), text(QVLanguagesKeys::cancel));
    EXPECT_EQ(error->actions()[0]->style(), AlertActionStyle::defaultStyle);
    EXPECT_TRUE(platform::ui::ViewController::presentationWarnings().empty());
    close();

    // A cancelled mail only closes the composer.
    tapLink("mailto:someone@example.com");
    ASSERT_TRUE(alert()->tapAction(text(QVLanguagesKeys::yes)));
    advance(1.0);
    composer = std::dynamic_pointer_cast<MailComposeViewController>(screen->presentedViewController());
    ASSERT_TRUE(composer);
    composer->simulateFinish(MailComposeResult::cancelled);
    advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(LinksTest, AMailLinkWithoutAUsableAddressIsRefused) {
    tapLink("mailto:someone%0D%0ABcc:x@example.com");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::invalidHyperLinkError));
}

}  // namespace
}  // namespace orvanta::testing
