/*
 * Drives the conversation screen's urgent, clear-history and resolve buttons and checks what
 * reaches the adapter and what happens once it reports back. The fixture puts a recording adapter
 * on a shown screen; a press hands it an index, the conversation and a completion, which the tests
 * then run by hand, so that the state before and after it can be told apart. The adapter holds
 * just the latest completion, so a test that needs two has to copy the first before the next
 * press.
 */
#include "ConversationScreenFixture.h"

#include "persistence/data/ConversationDataManager.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "views/controls/QVScrollButton.h"
#include "views/toast/Toaster.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

// Records the actions it is handed; runs the completion only when told to.
class ActionAdapter : public UIAdapterDelegate {
public:
    // One press as the adapter saw it. The conversation may be null, since resolving goes through
    // without one.
    struct Call {
        std::int64_t index;
        std::shared_ptr<QVConversationEntity> conversation;
        // Weak: the screen owns its adapter.
        std::weak_ptr<platform::ui::ViewController> viewController;
    };
    // Set to false, it makes respondsToSelector refuse, which gives a test an adapter that is
    // present but takes no presses.
    bool takesActions = true;
    bool completeAtOnce = false;
    std::vector<Call> calls;
    std::function<void()> completion;

    bool respondsToSelector(Selector operation) const override {
        return takesActions && operation == Selector::executeActionAtIndex;
    }
    void executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& viewController, std::int64_t index,
                              const Conversation& conversation, std::function<void()> complition) override {
        calls.push_back({index, conversation, viewController});
        completion = std::move(complition);
        if (completeAtOnce) completion();
    }
};

class ActionsTest : public ConversationScreenTest {
protected:
    // The conversation is saved before the screen is made so that the screen can find it, and the
    // adapter is in place before the screen shows. Clearing the logs last leaves a test just the
    // lines written after the set-up.
    void SetUp() override {
        ConversationScreenTest::SetUp();
        conversation = makeConversation();
        save();
        adapter = std::make_shared<ActionAdapter>();
        screen = makeScreen();
        screen->adapterDelegate = adapter;
        show();
        logs->clear();
    }
    // Queues a banner behind those already there, with its name as its text too, and returns it so
    // that a test can compare or dismiss that very one.
    std::shared_ptr<Toast> toast(const char* name, Toast::ToastType type) {
        auto made = screen->toaster()->createToast(std::string(name), type, name, Toast::ToastPriority::LastInList,
                                                   std::nullopt, std::nullopt, platform::ui::Color::black(),
                                                   platform::ui::Color::white(), 1.0, std::nullopt, std::nullopt);
        screen->toaster()->add(made);
        return made;
    }
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<ActionAdapter> adapter;
};

TEST_F(ActionsTest, EachButtonHandsItsIndexAndTheConversationToTheAdapter) {
    screen->urgentButtonPressed();
    screen->clearHisotryButtonPressed();
    screen->resolveButtonPressed();
    ASSERT_EQ(adapter->calls.size(), 3U);
    // The presses above run in index order: urgent is 0, clear history 1 and resolve 2. So i is
    // both a call's position in the record and the index it must carry.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(adapter->calls[i].index, static_cast<std::int64_t>(i));
        EXPECT_EQ(adapter->calls[i].conversation, conversation);
        EXPECT_EQ(adapter->calls[i].viewController.lock(), screen);
    }
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Urgent button Pressed"));
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "clear history pressed"));
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "resolve button pressed"));
}

TEST_F(ActionsTest, WithoutAnAdapterThatTakesActionsThePressesOnlyLog) {
    // Two ways to have no taker: first no adapter at all, then one that refuses the selector. The
    // logs are cleared on each pass so that the second cannot succeed on lines the first one left.
    for (const bool hasAdapter : {false, true}) {
        adapter->takesActions = false;
        screen->adapterDelegate = hasAdapter ? adapter : nullptr;
        logs->clear();
        screen->urgentButtonPressed();
        screen->clearHisotryButtonPressed();
        screen->resolveButtonPressed();
        EXPECT_TRUE(adapter->calls.empty());
        EXPECT_TRUE(logs->has(LogLevel::TRACE, "Urgent button Pressed"));
        EXPECT_TRUE(logs->has(LogLevel::TRACE, "clear history pressed"));
        EXPECT_TRUE(logs->has(LogLevel::TRACE, "resolve button pressed"));
        EXPECT_FALSE(screen->presentedViewController());
    }
}

TEST_F(ActionsTest, UrgencyNeedsAConversationTheOtherActionsGoWithout) {
    // Closing the conversation is enough to leave the screen with none, although the entity itself
    // still exists.
    conversation->setStateRaw(std::string(rawValue(State::Close)));
    save();
    ASSERT_FALSE(screen->conversation());
    screen->urgentButtonPressed();
    EXPECT_TRUE(adapter->calls.empty());
    screen->resolveButtonPressed();
    // The one recorded call is the resolve press, index 2 with a null conversation; the urgent
    // press before it left no trace.
    ASSERT_EQ(adapter->calls.size(), 1U);
    EXPECT_EQ(adapter->calls[0].index, 2);
    EXPECT_FALSE(adapter->calls[0].conversation);
}

TEST_F(ActionsTest, ClearedHistoryHidesTheScrollButtonAndSetsTheConversationUpAgain) {
    conversation->setStateRaw(std::string(rawValue(State::Close)));
    userMessage(conversation, 1, kNow - 60);
    save();
    // The button is put up first, since finding it hidden at the end would otherwise prove
    // nothing.
    screen->updateScrollButton(true);
    ASSERT_TRUE(screen->scrollButton()->isShown);
    screen->clearHisotryButtonPressed();
    ASSERT_TRUE(adapter->completion);
    // The recording adapter clears nothing itself, so the test does it in its stead, and saves,
    // before reporting back. Run any earlier, the completion would still find the old history.
    ASSERT_TRUE(ConversationDataManager::instance().clearHistory(*screen->conversationQuery));
    save();
    adapter->completion();
    runUntilIdle();
    EXPECT_FALSE(screen->scrollButton()->isShown);
    auto fresh = screen->conversation();
    ASSERT_TRUE(fresh) << "a new conversation is made when none is left";
    EXPECT_NE(fresh, conversation);
    EXPECT_EQ(tableCounts(), listCounts());
}

TEST_F(ActionsTest, ResolveCompletionDismissesOnlyTheTimeToRespondBanners) {
    auto generic = toast("Generic", Toast::ToastType::genericToast);
    auto ttr = toast(ConversationViewController::TTR_TOAST_NAME, Toast::ToastType::ttrToast);
    auto second = toast("TTR2", Toast::ToastType::ttrToast);
    advance(1.0);
    screen->resolveButtonPressed();
    EXPECT_EQ(screen->toaster()->toasts().size(), 3U) << "nothing before the adapter calls back";
    adapter->completion();
    advance(1.0);
    // The type decides, not the name: "TTR2" goes as well as the banner with the screen's own
    // name.
    for (const auto& queued : screen->toaster()->toasts()) EXPECT_NE(queued->type, Toast::ToastType::ttrToast);

    // With a time-to-respond banner on screen.
    auto shown = toast(ConversationViewController::TTR_TOAST_NAME, Toast::ToastType::ttrToast);
    // With the generic banner out of the way the new one comes to the front, so this round
    // dismisses a banner on display rather than one waiting behind another.
    screen->toaster()->dismiss(generic);
    advance(1.0);
    ASSERT_FALSE(screen->toaster()->toasts().empty());
    EXPECT_EQ(screen->toaster()->toasts().front(), shown);
    screen->resolveButtonPressed();
    adapter->completion();
    advance(1.0);
    EXPECT_TRUE(screen->toaster()->toasts().empty());
}

TEST_F(ActionsTest, CompletionsOfAGoneScreenDoNothing) {
    screen->clearHisotryButtonPressed();
    // Copied out here, because the resolve press below replaces the completion the adapter holds.
    auto clear = adapter->completion;
    screen->resolveButtonPressed();
    auto resolve = adapter->completion;
    dismiss();
    // Drops the fixture's own reference, so that the completions below run after the screen has
    // gone. Reaching the end without a crash is the whole check.
    screen.reset();
    runUntilIdle();
    clear();
    resolve();
    SUCCEED();
}

}  // namespace
}  // namespace orvanta::testing
