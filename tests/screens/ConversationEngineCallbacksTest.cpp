/*
 * Calls the conversation screen's engine callbacks directly and checks what they change on the
 * screen, in the user defaults and on the application badge. The tests seed conversations through
 * the fixture, save them and show the screen before they deliver a notice, since the screen reads
 * saved data when it appears. Delayed effects are brought out by draining the queue and moving
 * time forward by hand. The broadest test compares a snapshot of the screen before and after a
 * notice, once for the screen's own conversation and once for one of another brand.
 */
#include "ConversationScreenFixture.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/pacing/TTRUpdater.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class EngineCallbacksTest : public ConversationScreenTest {
protected:
    // The settings are one object for the whole process, so a value left by another test could
    // decide this one. They are reset after the base set-up and again before the base tear-down.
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
    // A vibration needs both the setting and an agent's message in the batch. The first two rows
    // each lack one of the two, the third has both.
    struct Case {
        bool setting;
        bool withAgent;
        int vibrations;
    };
    // Raised before each use, so no two messages share a number: the rounds use 101 and 102, then
    // 103, then 104 and 105.
    std::int64_t sequence = 100;
    for (const auto& c : std::vector<Case>{{false, true, 0}, {true, false, 0}, {true, true, 1}}) {
        ScreenSettings::shared().enableVibrationOnMessageFromRemoteUser = c.setting;
        // The previous round's messages ended the typing state and removed the footer, so both are
        // set up again. Without the assertion below, a footer that never appeared would pass for
        // one that was removed.
        screen->remoteUserTyping = true;
        screen->configureTableFooterView();
        ASSERT_TRUE(screen->tableView()->tableFooterView());
        ConversationViewController::Messages batch{userMessage(conversation, ++sequence, kNow - 5)};
        if (c.withAgent) batch.push_back(agentMessage(conversation, ++sequence, kNow - 4));
        // The counter is a running total, so only its growth is compared. In the third round a
        // batch of two messages must add exactly 1.
        const int before = platform::media::SystemSound::vibrationCount();
        screen->didReceive(batch, conversation);
        EXPECT_FALSE(screen->remoteUserTyping);
        EXPECT_FALSE(screen->tableView()->tableFooterView());
        EXPECT_EQ(platform::media::SystemSound::vibrationCount() - before, c.vibrations)
            << c.setting << " " << c.withAgent;
        // Lets the work this round started finish before the next round sets its own state.
        save();
        runUntilIdle();
    }
    // An empty batch never vibrates.
    ScreenSettings::shared().enableVibrationOnMessageFromRemoteUser = true;
    const int before = platform::media::SystemSound::vibrationCount();
    screen->didReceive({}, conversation);
    // Gives a delayed vibration time to show up before the count is compared.
    advance(1.0);
    EXPECT_EQ(platform::media::SystemSound::vibrationCount(), before);
}

TEST_F(EngineCallbacksTest, FinishedHistoryFetchClearsTheBadgeAndOnlyThenActs) {
    makeConversation();
    save();
    show();
    auto defaults = QVUserDefaults::standard();
    // The badge details and the icon number are stored separately, so both are set to 3 and both
    // are checked after each call.
    defaults->setInteger(3, QVUserDefaultsKey::UNREAD_BADGE_DETAILS);
    platform::ui::Application::shared().applicationIconBadgeNumber = 3;

    // The fetch is reported as not finished here. A count of 2 alone must clear nothing.
    screen->retrieveHistoryQueryMessagesStateDidChange(screen->conversationQuery, false, 2, std::nullopt);
    EXPECT_TRUE(defaults->object(QVUserDefaultsKey::UNREAD_BADGE_DETAILS));
    EXPECT_EQ(platform::ui::Application::shared().applicationIconBadgeNumber, 3);

    // A marker entry: a refetch empties the row heights, so its presence tells whether one took
    // place. A finished fetch with count 0 leaves it in place, and the same call with count 1
    // removes it.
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
    // A second id shows that only the resolved conversation's handler id is taken out, and that
    // the set is not simply emptied.
    screen->conversationsShowedTTR().insert("other");
    screen->actionMenuOpen = true;
    screen->remoteUserTyping = true;
    screen->rowsHeights["kept"] = 10;

    screen->conversationDidResolve(conversation, true, std::nullopt);
    // The banner is checked for after half a second more, so its dismissal need not be immediate.
    advance(0.5);
    EXPECT_TRUE(toaster->toasts().empty());
    EXPECT_FALSE(screen->actionMenuOpen);
    EXPECT_FALSE(screen->remoteUserTyping);
    EXPECT_EQ(screen->conversationsShowedTTR(), std::set<std::string>{"other"});
    EXPECT_TRUE(screen->rowsHeights.empty());
}

// What the engine's notices may change on the screen.
struct ScreenState {
    bool typing = false;
    // True while the marker entry "kept" is still among the row heights. It turns false once a
    // notice empties them.
    bool rowHeightsKept = false;
    // Shared pointers compare by identity, so a banner replaced by a new one with the same text
    // still counts as a change.
    std::vector<std::shared_ptr<Toast>> toasts;
    std::int64_t unseen = 0;
    std::size_t readReports = 0;
    // Compared exactly, without tolerance, so the slightest scroll counts as a change.
    double offset = 0;
    bool badgeKept = false;
    // Compares member by member, so a field added to this struct takes part in the comparison
    // without further code.
    bool operator==(const ScreenState&) const = default;
};

// Lets the test framework print readable states when a comparison fails. The emptiness check has
// to come first, because front() on an empty vector is undefined.
std::ostream& operator<<(std::ostream& out, const ScreenState& s) {
    return out << "{typing " << s.typing << ", row heights kept " << s.rowHeightsKept << ", toasts " << s.toasts.size()
               << (s.toasts.empty() ? "" : " (" + s.toasts.front()->toastText().value_or("") + ")") << ", unseen "
               << s.unseen << ", READ reports " << s.readReports << ", offset " << s.offset << ", badge kept "
               << s.badgeKept << "}";
}

TEST_F(EngineCallbacksTest, EachNoticeChangesOnlyTheScreenOfItsOwnBrand) {
    ScreenSettings::shared().offHoursTimeZoneName = "UTC";
    auto own = makeConversation();
    // Forty messages one minute apart, numbered 10 to 49, from kNow - 6000 to kNow - 3660. They
    // make the list long enough that its end is out of view at offset 0, which the loop below
    // asserts.
    for (int i = 0; i < 40; ++i) userMessage(own, 10 + i, kNow - 6000 + i * 60);
    auto ownAgent = agentMessage(own, 100, kNow - 30);
    auto other = makeConversation("C2", "B2", "handler-2");
    auto otherAgent = agentMessage(other, 7, kNow - 20);
    save();

    using Conversation = ConversationViewController::Conversation;
    struct Case {
        const char* notice;
        // Set so that the notice has something to change: "agent paused" starts with typing on,
        // because with typing off it would have nothing to end.
        bool typingBefore;
        std::function<void(ConversationViewController&, const Conversation&, const std::shared_ptr<QVMessageEntity>&)> tell;
    };
    const auto brandOf = [](const Conversation& c) { return c->ownerBrand()->uid(); };
    // Both models carry a date ten minutes ahead. The off-hours one also has a date two hours
    // ahead.
    const TTRModel offHours(Date(kNow + 600), std::nullopt, std::nullopt, Date(kNow + 7200));
    const TTRModel timeToRespond(Date(kNow + 600));
    const std::vector<Case> cases = {
        {"agent typing", false, [](auto& s, auto& c, auto&) { s.chatStateDidChange(c, "COMPOSING"); }},
        {"agent paused", true, [](auto& s, auto& c, auto&) { s.chatStateDidChange(c, "PAUSE"); }},
        {"received", true, [](auto& s, auto& c, auto& m) { s.didReceive({m}, c); }},
        {"sent", false, [](auto& s, auto& c, auto& m) { s.didSend({m}, c); }},
        {"resolved", true, [](auto& s, auto& c, auto&) { s.conversationDidResolve(c, true, std::nullopt); }},
        {"new conversation", false, [](auto& s, auto& c, auto&) { s.newConversationCreated(c); }},
        {"off hours", false, [&](auto& s, auto& c, auto&) { s.didReceiveTTRUpdate(c, offHours); }},
        {"time to respond", false, [&](auto& s, auto& c, auto&) { s.didReceiveTTRUpdate(c, timeToRespond); }},
        {"history fetched", false,
         [&](auto& s, auto& c, auto& m) {
             // The query is built anew from the conversation's brand and is not the screen's own
             // object. The screen therefore has to recognise its brand by the query's content and
             // not by its address.
             s.retrieveHistoryQueryMessagesStateDidChange(std::make_shared<BrandQuery>(brandOf(c)), true, 1,
                                                          ConversationViewController::Messages{m});
         }},
    };
    auto defaults = QVUserDefaults::standard();
    // Reads the fixture's current screen at each call, so the same lambda serves every round
    // although the screen is replaced each time.
    const auto state = [&] {
        return ScreenState{screen->remoteUserTyping,
                           screen->rowsHeights.contains("kept"),
                           screen->toaster()->toasts(),
                           screen->unseenMessagesHandler.numberOfUnseenMessages(
                               QVUnseenMessagesHandler::UnseenMessagesCounterType::separator),
                           readReports().size(),
                           screen->tableView()->contentOffset().y,
                           defaults->object(QVUserDefaultsKey::UNREAD_BADGE_DETAILS).has_value()};
    };
    // Nine notices, each told for another brand's conversation and then for the screen's own, make
    // eighteen rounds.
    for (const auto& c : cases) {
        for (const bool ours : {false, true}) {
            SCOPED_TRACE(std::string(c.notice) + (ours ? " of its own conversation" : " of another brand's"));
            // Drops the old screen so that show() starts with a new one, and nothing a former
            // notice changed is carried over.
            screen.reset();
            show();
            // Scrolled up, the agent typing or not, one message unseen, an off-hours banner up.
            screen->tableView()->setContentOffset({0, 0});
            screen->savePosition();
            ASSERT_FALSE(screen->isAtLeastOneLastCellVisible());
            screen->remoteUserTyping = c.typingBefore;
            screen->rowsHeights["kept"] = 10;
            // Empties the counter first, so that ownAgent is the one message in it whatever was
            // counted while the screen came up.
            screen->unseenMessagesHandler.resetAll();
            screen->unseenMessagesHandler.add(ownAgent);
            defaults->setInteger(3, QVUserDefaultsKey::UNREAD_BADGE_DETAILS);
            screen->toaster()->add(screen->toaster()->createToast(
                ConversationViewController::OFFHOURS_TOAST_NAME, Toast::ToastType::offhoursToast, "off",
                Toast::ToastPriority::Now, std::nullopt, 0.0, platform::ui::Color::black(),
                platform::ui::Color::white(), 1.0, std::nullopt, std::nullopt));
            advance(0.5);
            // Forgets what was sent while the screen appeared, so that READ reports counted later
            // come from the notice.
            network->sent.clear();
            const auto before = state();

            c.tell(*screen, ours ? own : other, ours ? ownAgent : otherAgent);
            runUntilIdle();
            // Time-to-respond updates are paced, so a banner may come only after the interval.
            // Waiting one second longer keeps a late change from being missed.
            advance(screen->ttrUpdater->pacingInterval() + 1);
            if (ours) {
                // Guards the other branch as well: a notice without any effect would pass the
                // "nothing changed" check for the wrong reason.
                EXPECT_NE(state(), before) << "its own conversation's notice changes the screen";
            } else {
                EXPECT_EQ(state(), before);
            }
            dismiss();
        }
    }
}

TEST_F(EngineCallbacksTest, AgentTextReplacesTheComposerTextUnlessBlank) {
    makeConversation();
    save();
    show();
    screen->agentDidChangeUserInputText("Hello there");
    EXPECT_EQ(screen->userInputView()->textView->text(), "Hello there");
    // Spaces and a line break are not an empty string, but they count as blank, so the text from
    // the first call has to stay.
    screen->agentDidChangeUserInputText("  \n ");
    EXPECT_EQ(screen->userInputView()->textView->text(), "Hello there");
}

}  // namespace
}  // namespace orvanta::testing
