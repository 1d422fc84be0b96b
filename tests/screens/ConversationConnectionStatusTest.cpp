/*
 * Walks the conversation screen through the connection states and checks what follows from them:
 * the banner in the toaster, whether the composer is ready, and the welcome message. Each test
 * reports states to the screen and lets the slides finish before it looks. The screen keeps its
 * connection and offline banners between reports, so what a state does can depend on the ones
 * before it and the order of reports matters. The settings are shared, so the fixture resets them
 * before the screen shows and again after the test.
 */
#include "ConversationScreenFixture.h"

#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/text/Utf16.h"
#include "views/composer/InputTextView.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using CS = ConnectionState;
using Ready = InputTextView::InputTextViewStates;
using ToastType = Toast::ToastType;
using testing::text;

class ConversationConnectionStatusTest : public testing::ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        ScreenSettings::shared().reset();
        show();
    }
    void TearDown() override {
        ScreenSettings::shared().reset();
        ConversationScreenTest::TearDown();
    }
    void report(CS state) {
        screen->connectionStateChanged(state);
        advance(0.5);  // banner slides finish
    }
    const std::vector<std::shared_ptr<Toast>>& banners() { return screen->toaster()->toasts(); }
    // The banner at the head of the toaster's list, which the tests take as the one on display;
    // null when the list is empty.
    std::shared_ptr<Toast> shown() { return banners().empty() ? nullptr : banners().front(); }
    Ready composer() { return screen->userInputView()->state(); }
    std::size_t messageCount() { return screen->conversation()->conversationMessagesCount(); }
};

TEST_F(ConversationConnectionStatusTest, ConnectingThenStillConnectingThenConnectedUsesOneBannerAndWelcomes) {
    ASSERT_TRUE(screen->conversation());
    ASSERT_EQ(messageCount(), 0U);
    report(CS::connecting);
    auto banner = shown();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner, screen->connectionToast);
    EXPECT_EQ(banner->name, ConversationViewController::CONNECTING_TOAST_NAME);
    EXPECT_EQ(banner->type, ToastType::ttrToast);
    EXPECT_EQ(banner->toastText(), text(QVLanguagesKeys::connectionStatusBarConnecting));
    EXPECT_EQ(banner->state, Toast::ToastState::AnimatedIn);
    EXPECT_EQ(composer(), Ready::notReady);

    report(CS::stillConnecting);
    // The same object as before: the wording changes in place and no second banner is queued.
    EXPECT_EQ(shown(), banner);
    EXPECT_EQ(banners().size(), 1U);
    EXPECT_EQ(banner->toastText(), text(QVLanguagesKeys::connectionStatusBarStillConnecting));

    report(CS::connected);
    EXPECT_TRUE(banners().empty());
    EXPECT_EQ(banner->state, Toast::ToastState::Dead);
    EXPECT_EQ(composer(), Ready::ready);
    // The conversation was empty until now, and becoming connected puts the welcome into it.
    ASSERT_EQ(messageCount(), 1U);
    const auto welcome = screen->conversation()->conversationMessages().front();
    EXPECT_EQ(welcome->content(), text(QVLanguagesKeys::hiMessage));
    EXPECT_EQ(welcome->getLocalMessageType(), QVMessageEntity::LocalMessageType::welcomeMessage);

    // A second connected report adds no second welcome.
    report(CS::connected);
    EXPECT_EQ(messageCount(), 1U);

    // The next attempt shows the same banner again, with the connecting text.
    report(CS::connecting);
    report(CS::stillConnecting);
    report(CS::closed);
    report(CS::connecting);
    // The banner was Dead after the connection came up, yet the same object is shown again. The
    // stillConnecting report had changed its wording on the way, so the text has to be set back as
    // well.
    EXPECT_EQ(shown(), banner);
    EXPECT_EQ(banner->toastText(), text(QVLanguagesKeys::connectionStatusBarConnecting));
}

TEST_F(ConversationConnectionStatusTest, SilentPhasesShowNothingAndLeaveTheComposerDisabled) {
    // Ready to begin with, so that the first pass shows a real change to notReady.
    screen->userInputView()->setState(Ready::ready);
    // stillConnecting shows nothing here because no connecting report came before it: it rewords a
    // banner that is already there and makes none of its own.
    for (CS state : {CS::initial, CS::connectingSilently, CS::closed, CS::stillConnecting}) {
        report(state);
        EXPECT_TRUE(banners().empty()) << name(state);
        EXPECT_EQ(composer(), Ready::notReady) << name(state);
    }
    EXPECT_FALSE(screen->connectionToast);
    report(CS::connected);
    EXPECT_EQ(composer(), Ready::ready);
    EXPECT_TRUE(banners().empty());
}

TEST_F(ConversationConnectionStatusTest, ConnectedKeepsAConversationWithMessagesAsItIs) {
    userMessage(screen->conversation(), 1, kNow - 10);
    report(CS::connected);
    // The welcome is for an empty conversation; this one already holds a message, so the count
    // stays at 1.
    EXPECT_EQ(messageCount(), 1U);
    EXPECT_EQ(screen->conversation()->conversationMessages().front()->content(), "me 1");
}

TEST_F(ConversationConnectionStatusTest, FailedBannerUnderlinesTheRetryWordAndItsTapReconnects) {
    report(CS::failed);
    auto first = shown();
    ASSERT_TRUE(first);
    const std::string failure = text(QVLanguagesKeys::connectionStatusBarFailedToConnect);
    const std::string retry = text(QVLanguagesKeys::retry);
    // With an empty retry word the last probe below would land on the space before it and say
    // nothing about the word.
    ASSERT_FALSE(retry.empty());
    EXPECT_EQ(first->name, ConversationViewController::CONNECTION_FAILED_TOAST_NAME);
    EXPECT_EQ(first->type, ToastType::ttrToast);
    EXPECT_EQ(first->toastText(), failure + " " + retry);
    const auto attributed = first->label->attributedText();
    ASSERT_TRUE(attributed);
    // Attributes are addressed in UTF-16 units, not bytes, so a translated text has to be measured
    // that way. The 1 is for the space: after a failure text of 10 units the space is at 10 and
    // the retry word starts at 11.
    const std::size_t retryAt = platform::ui::utf16::length(failure) + 1;
    // Four probes fix the underline's bounds: the first unit of the failure text and the space are
    // without it, the first and last units of the retry word have it.
    EXPECT_FALSE(attributed->attributes(0).underlineStyle);
    EXPECT_FALSE(attributed->attributes(retryAt - 1).underlineStyle);
    EXPECT_TRUE(attributed->attributes(retryAt).underlineStyle);
    EXPECT_TRUE(attributed->attributes(retryAt + platform::ui::utf16::length(retry) - 1).underlineStyle);

    // A second failure is a new banner that displaces the first.
    report(CS::failed);
    auto second = shown();
    ASSERT_TRUE(second);
    // The connecting banner is used again, but each failure makes a new one. The old one has to be
    // Dead, or two would be queued.
    EXPECT_NE(second, first);
    EXPECT_EQ(first->state, Toast::ToastState::Dead);
    EXPECT_EQ(banners().size(), 1U);

    // Read after both failures, so that the differences below come from the tap alone: one more
    // registration and one more configuration call.
    const int registrations = screenModel->addCalls;
    const int configurations = screenModel->configurationCalls;
    second->didTap();
    advance(0.5);
    EXPECT_TRUE(banners().empty());
    EXPECT_EQ(screenModel->addCalls, registrations + 1);
    EXPECT_EQ(screenModel->configurationCalls, configurations + 1);
}

TEST_F(ConversationConnectionStatusTest, FailedBannerTapAfterTheScreenClosedDoesNothing) {
    report(CS::failed);
    auto banner = shown();
    ASSERT_TRUE(banner);
    // Weak, so that the test itself does not keep the screen alive.
    std::weak_ptr<ConversationViewController> weak = screen;
    dismiss();
    screen.reset();
    runUntilIdle();
    ASSERT_TRUE(weak.expired());  // the banner's action keeps no screen alive
    const int registrations = screenModel->addCalls;
    // The test still holds the banner, so its action can run after the screen has gone. The
    // unchanged count shows that it starts no new registration.
    banner->didTap();
    EXPECT_EQ(screenModel->addCalls, registrations);
}

TEST_F(ConversationConnectionStatusTest, OfflineBannersDisplaceAndGoAtTheNextOtherState) {
    report(CS::failed);
    auto failed = shown();
    report(CS::noNetwork);
    auto firstOffline = shown();
    ASSERT_TRUE(firstOffline);
    EXPECT_NE(firstOffline, failed);
    EXPECT_EQ(failed->state, Toast::ToastState::Dead);
    EXPECT_EQ(firstOffline->name, ConversationViewController::OFFLINE_TOAST_NAME);
    EXPECT_EQ(firstOffline->type, ToastType::offlineToast);
    EXPECT_EQ(firstOffline->toastText(), text(QVLanguagesKeys::offlineNotification));
    EXPECT_EQ(screen->offlineToast, firstOffline);

    report(CS::noNetwork);
    auto secondOffline = shown();
    // A repeated noNetwork is not ignored: it makes another banner, and offlineToast moves on to
    // the new one.
    EXPECT_NE(secondOffline, firstOffline);
    EXPECT_EQ(screen->offlineToast, secondOffline);
    EXPECT_EQ(composer(), Ready::notReady);

    report(CS::connecting);
    // The screen lets go of its offline banner at the next state, besides taking it off display,
    // and the connecting banner comes to the front.
    EXPECT_FALSE(screen->offlineToast);
    EXPECT_EQ(shown(), screen->connectionToast);
    for (const auto& banner : banners()) EXPECT_NE(banner->type, ToastType::offlineToast);
}

TEST_F(ConversationConnectionStatusTest, DismissingTimeToRespondBannersTakesTheConnectionBannersToo) {
    report(CS::connecting);
    ASSERT_TRUE(shown());
    // The connecting and failed banners carry the ttrToast type, so dismissing by that type, as
    // the completion of the resolve action does, takes them down too.
    screen->toaster()->dismissToasts(ToastType::ttrToast);
    advance(0.5);
    EXPECT_TRUE(banners().empty());
    report(CS::failed);
    ASSERT_TRUE(shown());
    screen->toaster()->dismissToasts(ToastType::ttrToast);
    advance(0.5);
    EXPECT_TRUE(banners().empty());
}

TEST_F(ConversationConnectionStatusTest, WithBannersSwitchedOffTheComposerStillFollowsTheState) {
    // Switched off after the screen has been shown, so the setting has to take effect on a screen
    // that is already up.
    ScreenSettings::shared().toastNotificationsEnabled = false;
    for (CS state : {CS::connecting, CS::stillConnecting, CS::failed, CS::noNetwork, CS::connected}) {
        report(state);
        EXPECT_TRUE(banners().empty()) << name(state);
    }
    // The connecting banner is still made and kept by the screen; with the setting off it just
    // never enters the toaster's list.
    EXPECT_TRUE(screen->connectionToast);
    EXPECT_EQ(composer(), Ready::ready);
    // The welcome does not hang on the banners either: connected, the last state of the loop,
    // still adds it.
    EXPECT_EQ(messageCount(), 1U);
}

}  // namespace
}  // namespace orvanta
