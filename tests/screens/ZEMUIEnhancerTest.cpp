/*
 * Drives the adapter between the conversation screen's composer and the network, and checks what
 * it sends, shows and logs. Typing tests pass edits through type(), move the clock and read back
 * the chat states published so far. Menu tests run an action on a shown screen, answer the alert
 * it presents with tap(), then look at the requests sent and the completion count. Requests pile
 * up in the fake network, so a test that needs a fresh start clears them first.
 */
#include "ConversationScreenFixture.h"

#include "foundation/localization/LanguagesManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "platform/ui/controllers/AlertAction.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/TextView.h"
#include "screens/adapter/ZEMUIEnhancer.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using Index = ZEMUIEnhancer::ActionMenuIndex;
using testing::text;

class ZEMUIEnhancerTest : public testing::ConversationScreenTest {
protected:
    // The base fixture comes first, because the network and the storage used here belong to it.
    // Saving the conversation makes it the open one that the clear-history test runs into.
    // Requests are cleared last, so states() and urgentRequests() begin empty in each test.
    void SetUp() override {
        ConversationScreenTest::SetUp();
        adapter = std::make_shared<ZEMUIEnhancer>();
        conversation = makeConversation();
        save();
        composer = platform::ui::TextView::make({0, 0, 300, 40});
        network->requests.clear();
    }
    void TearDown() override {
        adapter.reset();
        conversation.reset();
        ConversationScreenTest::TearDown();
    }

    // The chat states sent, in order.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const auto* request : network->requestsOf(RequestType::PUBLISH_MESSAGING_EVENT))
            out.push_back(request->payload["event"]["chatState"].get<std::string>());
        return out;
    }
    // The composer's text changes: replacement typed (or deleted, when empty) at the end.
    void type(const std::string& replacement) {
        // The adapter is told of the change before the composer holds it, so it judges the edit by
        // the old text plus the replacement. That order is what lets it see that a deletion is
        // about to empty the composer.
        const auto& current = composer->text();
        adapter->textViewShouldChangeTextInRange(*composer, {current.size(), 0}, replacement, conversation);
        if (replacement.empty()) {
            composer->setText(current.empty() ? current : current.substr(0, current.size() - 1));
        } else {
            composer->setText(current + replacement);
        }
    }
    // Gives null both when nothing is presented and when the presented controller is not an alert,
    // so EXPECT_FALSE(alert()) covers either case.
    std::shared_ptr<platform::ui::AlertController> alert() {
        return std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
    }
    std::vector<std::string> urgentRequests() {
        std::vector<std::string> out;
        for (const auto* request : network->requestsOf(RequestType::UPDATE_CONVERSATION_FIELD))
            out.push_back(request->payload["conversationField"]["ttrType"].get<std::string>());
        return out;
    }
    // Runs a menu action and lets queued work and half a second of clock time pass, so that an
    // alert it leads to is up when the caller looks. The completion only counts, which lets tests
    // tell a confirmed action from a cancelled or failed one.
    void runAction(Index index, const std::shared_ptr<QVConversationEntity>& target) {
        adapter->executeActionAtIndex(screen, static_cast<std::int64_t>(index), target, [this] { ++completions; });
        runUntilIdle();
        advance(0.5);
    }
    void tap(const std::string& button) {
        // Holding the alert in a local keeps it alive while its own button handler runs and a
        // following alert may replace it. A failed ASSERT here leaves only this helper, and the
        // calling test goes on.
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->tapAction(button));
        runUntilIdle();
        advance(0.5);
    }

    std::shared_ptr<ZEMUIEnhancer> adapter;
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<platform::ui::TextView> composer;
    int completions = 0;
};

TEST_F(ZEMUIEnhancerTest, OneComposingPerBurstAndActiveAfterTwoIdleSeconds) {
    adapter->textViewDidBeginEditingWithConversation(conversation);
    EXPECT_EQ(states(), std::vector<std::string>{"COMPOSING"});
    type("a");
    advance(1.0);
    type("b");
    // 2.9 s have passed since the first letter but only 1.9 s since the second, so ACTIVE here
    // would mean that a keystroke does not restart the two-second wait.
    advance(1.9);
    type("c");
    EXPECT_EQ(states(), std::vector<std::string>{"COMPOSING"});  // continuous typing: no ACTIVE yet
    advance(1.99);
    EXPECT_EQ(states(), std::vector<std::string>{"COMPOSING"});
    // 1.99 + 0.02 = 2.01 s after the last letter, just past the idle interval. ACTIVE also clears
    // didSendUserTyping, which is why the next letter sends COMPOSING again.
    advance(0.02);
    EXPECT_EQ(states(), (std::vector<std::string>{"COMPOSING", "ACTIVE"}));
    EXPECT_FALSE(adapter->didSendUserTyping);
    type("d");
    EXPECT_EQ(states(), (std::vector<std::string>{"COMPOSING", "ACTIVE", "COMPOSING"}));
    // Ending the edit sends ACTIVE at once; no clock time passes between the letter and this
    // check.
    adapter->textViewDidEndEditingWithConversation(conversation);
    EXPECT_EQ(states().back(), "ACTIVE");
}

TEST_F(ZEMUIEnhancerTest, DeletingTheOnlyCharacterSendsActiveAtOnce) {
    composer->setText("xy");
    type("");  // one of two characters: nothing at once
    EXPECT_TRUE(states().empty());
    // The deletion sent nothing at once but still armed the idle timer, so ACTIVE comes after the
    // interval even though no COMPOSING went before it.
    advance(ZEMUIEnhancer::userTypingInactivityInterval);
    EXPECT_EQ(states(), std::vector<std::string>{"ACTIVE"});
    network->requests.clear();

    // A thumbs-up with a skin tone is two code points and eight bytes in UTF-8. Counting either of
    // those instead of visible characters would take this for a partial deletion and send nothing
    // yet.
    composer->setText("👍🏽");  // one character of several code points
    type("");
    EXPECT_EQ(states(), std::vector<std::string>{"ACTIVE"});

    // A long paste as the first change: one COMPOSING.
    network->requests.clear();
    composer->setText("");
    type("a long pasted text");
    EXPECT_EQ(states(), std::vector<std::string>{"COMPOSING"});
}

TEST_F(ZEMUIEnhancerTest, InactiveApplicationSendsNothingButRearmsTheTimer) {
    auto& application = platform::ui::Application::shared();
    application.setApplicationState(platform::ui::ApplicationState::inactive);
    adapter->textViewDidBeginEditingWithConversation(conversation);
    type("a");
    advance(1.5);
    type("b");
    application.setApplicationState(platform::ui::ApplicationState::active);
    // 3.4 s after the first letter and 1.9 s after the second: a timer still running from the
    // first would have fired at 2 s.
    advance(1.9);
    EXPECT_TRUE(states().empty());  // the second change re-armed the timer
    advance(0.2);
    EXPECT_EQ(states(), std::vector<std::string>{"ACTIVE"});
}

TEST_F(ZEMUIEnhancerTest, NoConversationNoStateAndNoTimer) {
    // The edit itself is still allowed without a conversation; only the chat state and the timer
    // are left out. Five seconds is well past the idle interval, so a timer armed by mistake would
    // show.
    EXPECT_TRUE(adapter->textViewShouldChangeTextInRange(*composer, {0, 0}, "a", nullptr));
    adapter->textViewDidBeginEditingWithConversation(nullptr);
    advance(5);
    EXPECT_TRUE(states().empty());
    EXPECT_FALSE(adapter->didSendUserTyping);
}

// The pending idle timer holds a strong reference to its adapter. Dropping the last outside
// pointer therefore does not lose the closing ACTIVE, and the adapter goes away once the timer has
// fired.
TEST_F(ZEMUIEnhancerTest, PendingIdleRequestKeepsTheAdapterUntilItFires) {
    type("a");
    std::weak_ptr<ZEMUIEnhancer> weak = adapter;
    adapter.reset();
    EXPECT_FALSE(weak.expired());
    advance(ZEMUIEnhancer::userTypingInactivityInterval);
    runUntilIdle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(states(), (std::vector<std::string>{"COMPOSING", "ACTIVE"}));
}

TEST_F(ZEMUIEnhancerTest, SendTrimsAndRefusesEmptyText) {
    EXPECT_FALSE(adapter->sendClickedWithMessage("  \n ", conversation));
    EXPECT_EQ(logs->count(LogLevel::TRACE, "Can't send an empty message"), 1U);
    const auto before = network->sent.size();
    EXPECT_TRUE(adapter->sendClickedWithMessage("  hello \n", conversation));
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), before + 1);
    // The quotes are part of the search: "hello" directly between them proves that the text was
    // trimmed at both ends. The next check rules out a copy with a leading space elsewhere in the
    // envelope.
    EXPECT_NE(network->sent.back().envelope.dump().find("\"hello\""), std::string::npos);
    EXPECT_EQ(network->sent.back().envelope.dump().find(" hello"), std::string::npos);
}

TEST_F(ZEMUIEnhancerTest, TheSentTextNeverReachesTheLog) {
    logs->clear();
    // An answer is queued so that the send completes and its DEBUG line is written. Without that
    // line, the missing card number would prove nothing about the log.
    network->sendAnswers.push_back(testing::FakeNetworkConnection::sequenceAnswer(5));
    EXPECT_TRUE(adapter->sendClickedWithMessage("my card is 4111 1111 1111 1111", conversation));
    runUntilIdle();
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "MESSAGE SENT: "));
    EXPECT_FALSE(logs->mentions("4111")) << "at any level";
}

TEST_F(ZEMUIEnhancerTest, UrgentAlertTogglesTheUrgencyReadAtConfirmation) {
    show();
    runAction(Index::urgentState, conversation);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), text(QVLanguagesKeys::markAsUrgent));
    EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::markAsUrgentConfirmation));
    tap(text(QVLanguagesKeys::urgent));
    EXPECT_EQ(urgentRequests(), std::vector<std::string>{"URGENT"});
    EXPECT_EQ(completions, 1);

    // Urgent by the time the user confirms: the request dismisses it.
    runAction(Index::urgentState, conversation);
    // The alert was opened while the conversation was not urgent, and the state changes under it.
    // NORMAL shows that the request is chosen from the conversation when the button is tapped, not
    // from what the alert offered.
    conversation->setTtrTypeRaw(std::string("URGENT"));
    tap(text(QVLanguagesKeys::urgent));
    EXPECT_EQ(urgentRequests(), (std::vector<std::string>{"URGENT", "NORMAL"}));
    EXPECT_EQ(completions, 2);

    // Already urgent: the dismiss alert; cancelling does nothing.
    runAction(Index::urgentState, conversation);
    EXPECT_EQ(alert()->title(), text(QVLanguagesKeys::dismissUrgent));
    tap(text(QVLanguagesKeys::cancel));
    EXPECT_EQ(urgentRequests().size(), 2u);
    EXPECT_EQ(completions, 2);
}

TEST_F(ZEMUIEnhancerTest, ActionsThatShowNoAlert) {
    show();
    // This conversation is neither saved nor open on the screen, so urgency must not be offered
    // for it.
    auto created = makeConversation(std::nullopt, "B9", "H-9");
    struct Case {
        const char* name;
        Index index;
        std::shared_ptr<QVConversationEntity> target;
    };
    const std::vector<Case> cases = {
        {"urgent without conversation", Index::urgentState, nullptr},
        {"urgent on a conversation not open", Index::urgentState, created},
        // Nothing can end a conversation from the consumer's side.
        {"resolve", Index::resolveConversation, conversation},
        {"unknown index", static_cast<Index>(7), conversation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runAction(c.index, c.target);
        EXPECT_FALSE(alert());
    }
    // The completion belongs to an action carried out, so none of these cases may run it.
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(ZEMUIEnhancer::offersAction(Index::resolveConversation));
    EXPECT_TRUE(ZEMUIEnhancer::offersAction(Index::urgentState));
    EXPECT_TRUE(ZEMUIEnhancer::offersAction(Index::clearHistory));
}

TEST_F(ZEMUIEnhancerTest, ClearHistoryWithAnOpenConversationShowsTheFailure) {
    show();
    // Clearing concerns the whole history, so it needs no target and passes null. The conversation
    // saved in SetUp is still open, which is what makes the confirmed clearing fail.
    runAction(Index::clearHistory, nullptr);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), text(QVLanguagesKeys::clearHistoryMenuTitle));
    EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::clearHistoryConfirmation));
    tap(text(QVLanguagesKeys::clearHistoryConfirmButton));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), text(QVLanguagesKeys::clearHistoryFailureMessage));
    // The failure alert has a single button, as there is nothing left to choose, and the
    // completion stays uncalled.
    ASSERT_EQ(alert()->actions().size(), 1u);
    EXPECT_EQ(completions, 0);
}

TEST_F(ZEMUIEnhancerTest, ClearHistoryOfClosedConversationsRunsTheCompletion) {
    // The closed state must be saved before the screen is shown, so that clearing finds no open
    // conversation in storage.
    conversation->setStateRaw(std::string("CLOSE"));
    save();
    show();
    runAction(Index::clearHistory, conversation);
    tap(text(QVLanguagesKeys::clearHistoryConfirmButton));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(alert());
}

}  // namespace
}  // namespace orvanta
