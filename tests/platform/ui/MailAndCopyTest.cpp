/*
 * Checks a mail composer that reports a simulated finish to its delegate, and a label whose text
 * can be copied through the action dispatch. The mail tests record results in a sink object, while
 * the copy test reads the general pasteboard back. Both features rest on state that outlives a
 * single test, so the fixture resets it after each one.
 */
#include "UiTestSupport.h"

#include "platform/ui/app/Pasteboard.h"
#include "platform/ui/controllers/MailComposeViewController.h"
#include "platform/ui/controls/AttributedLabel.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using namespace platform::ui;

class MailSink : public MailComposeViewControllerDelegate {
public:
    std::vector<MailComposeResult> results;
    // Stays empty when a finish carries no error, so a test can tell that apart from an error
    // whose code is 0.
    std::optional<long> errorCode;
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const std::optional<platform::foundation::Error>& error) override {
        results.push_back(result);
        if (error) errorCode = error->code();
    }
};

class MailAndCopyTest : public UiTest {
protected:
    // The mail flag and the general pasteboard are reached through static calls, so what one test
    // sets would leak into the next. The first expectation of the mail test needs the flag to be
    // false again.
    void TearDown() override {
        MailComposeViewController::setCanSendMail(false);
        Pasteboard::general().clear();
        UiTest::TearDown();
    }
};

TEST_F(MailAndCopyTest, MailComposerSendsNothingAndReportsItsResultToItsDelegate) {
    EXPECT_FALSE(MailComposeViewController::canSendMail()) << "no mail account unless the host says so";
    MailComposeViewController::setCanSendMail(true);
    EXPECT_TRUE(MailComposeViewController::canSendMail());

    auto composer = MailComposeViewController::make();
    composer->setToRecipients({"a@example.com"});
    EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"a@example.com"});
    composer->simulateFinish(MailComposeResult::sent);  // no delegate: nothing to tell

    auto sink = std::make_shared<MailSink>();
    composer->mailComposeDelegate = sink;
    composer->simulateFinish(MailComposeResult::failed, platform::foundation::Error("Mail", 3));
    EXPECT_EQ(sink->results, std::vector<MailComposeResult>{MailComposeResult::failed});
    EXPECT_EQ(sink->errorCode, 3);
}

TEST_F(MailAndCopyTest, AnAttributedLabelCopiesItsWholeTextWhenItHasOne) {
    auto label = AttributedLabel::make({0, 0, 100, 20});
    EXPECT_TRUE(label->canBecomeFirstResponder());
    EXPECT_FALSE(label->canPerformAction("copy:", {})) << "nothing to copy";
    label->setText("Call +1 555 0100 or see https://example.com");
    EXPECT_TRUE(label->canPerformAction("copy:", {}));
    EXPECT_FALSE(label->canPerformAction("paste:", {}));
    EXPECT_FALSE(label->canPerformAction("cut:", {}));
    ASSERT_TRUE(label->becomeFirstResponder());
    // No target is given, so the label has to be first responder by now for the action to reach
    // it.
    EXPECT_TRUE(Application::shared().sendAction("copy:"));
    EXPECT_EQ(Pasteboard::general().string(), "Call +1 555 0100 or see https://example.com");
    EXPECT_FALSE(label->performAction("paste:", {}));
}

}  // namespace
}  // namespace orvanta::testing
