#include "ConversationScreenFixture.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

class EngineCallbacksTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        ScreenSettings::shared().reset();
    }
    void TearDown() override {
        ScreenSettings::shared().reset();
        ConversationScreenTest::TearDown();
    }
};

TEST_F(EngineCallbacksTest, ReceivedMessagesEndTypingAndVibrateOnlyForTheAgentsWhenAsked) {
    auto conversation = makeConversation();
    save();
    show();
    struct Case {
        bool setting;
        bool withAgent;
        int vibrations;
    };
    std::int64_t sequence = 100;
    for (const auto& c : std::vector<Case>{{false, true, 0}, {true, false, 0}, {true, true, 1}}) {
        ScreenSettings::shared().enableVibrationOnMessageFromRemoteUser = c.setting;
        screen->remoteUserTyping = true;
        screen->configureTableFooterView();
        ASSERT_TRUE(screen->tableView()->tableFooterView());
        ConversationViewController::Messages batch{userMessage(conversation, ++sequence, kNow - 5)};
        if (c.withAgent) batch.push_back(agentMessage(conversation, ++sequence, kNow - 4));
        const int before = platform::media::SystemSound::vibrationCount();
        screen->didReceive(batch, conversation);
        EXPECT_FALSE(screen->remoteUserTyping);
        EXPECT_FALSE(screen->tableView()->tableFooterView());
        EXPECT_EQ(platform::media::SystemSound::vibrationCount() - before, c.vibrations)
            << c.setting << " " << c.withAgent;
        save();
        runUntilIdle();
    }
    // An empty batch never vibrates.
    ScreenSettings::shared().enableVibrationOnMessageFromRemoteUser = true;
    const int before = platform::media::SystemSound::vibrationCount();
    screen->didReceive({}, conversation);
    advance(1.0);
    EXPECT_EQ(platform::media::SystemSound::vibrationCount(), before);
}

TEST_F(EngineCallbacksTest, FinishedHistoryFetchClearsTheBadgeAndOnlyThenActs) {
    makeConversation();
    save();
    show();
    auto defaults = QVUserDefaults::standard();
    defaults->setInteger(3, QVUserDefaultsKey::UNREAD_BADGE_DETAILS);
    platform::ui::Application::shared().applicationIconBadgeNumber = 3;

    screen->retrieveHistoryQueryMessagesStateDidChange(screen->conversationQuery, false, 2, std::nullopt);
    EXPECT_TRUE(defaults->object(QVUserDefaultsKey::UNREAD_BADGE_DETAILS));
    EXPECT_EQ(platform::ui::Application::shared().applicationIconBadgeNumber, 3);

    screen->rowsHeights["kept"] = 10;
    screen->retrieveHistoryQueryMessagesStateDidChange(screen->conversationQuery, true, 0, std::nullopt);
    EXPECT_FALSE(defaults->object(QVUserDefaultsKey::UNREAD_BADGE_DETAILS));
    EXPECT_EQ(platform::ui::Application::shared().applicationIconBadgeNumber, 0);
    EXPECT_TRUE(screen->rowsHeights.contains("kept"));  // nothing fetched: no refetch

    screen->retrieveHistoryQueryMessagesStateDidChange(screen->conversationQuery, true, 1, std::nullopt);
    EXPECT_TRUE(screen->rowsHeights.empty());
}

TEST_F(EngineCallbacksTest, ResolutionDismissesTheOffHoursBannerAndForgetsTheTimeToRespondBanner) {
    auto conversation = makeConversation();
    save();
    show();
    auto toaster = screen->toaster();
    auto offHours = toaster->createToast(ConversationViewController::OFFHOURS_TOAST_NAME, Toast::ToastType::offhoursToast,
                                         "off", Toast::ToastPriority::Now, std::nullopt, 0.0, platform::ui::Color::black(),
                                         platform::ui::Color::white(), 1.0, std::nullopt, std::nullopt);
    toaster->add(offHours);
    advance(0.5);
    screen->conversationsShowedTTR().insert(conversation->handlerId());
    screen->conversationsShowedTTR().insert("other");
    screen->actionMenuOpen = true;
    screen->remoteUserTyping = true;
    screen->rowsHeights["kept"] = 10;

    screen->conversationDidResolve(conversation, true, std::nullopt);
    advance(0.5);
    EXPECT_TRUE(toaster->toasts().empty());
    EXPECT_FALSE(screen->actionMenuOpen);
    EXPECT_FALSE(screen->remoteUserTyping);
    EXPECT_EQ(screen->conversationsShowedTTR(), std::set<std::string>{"other"});
    EXPECT_TRUE(screen->rowsHeights.empty());
}

TEST_F(EngineCallbacksTest, AgentTextReplacesTheComposerTextUnlessBlank) {
    makeConversation();
    save();
    show();
    screen->agentDidChangeUserInputText("Hello there");
    EXPECT_EQ(screen->userInputView()->textView->text(), "Hello there");
    screen->agentDidChangeUserInputText("  \n ");
    EXPECT_EQ(screen->userInputView()->textView->text(), "Hello there");
}

}  // namespace
}  // namespace orvanta::testing
