#include "ConversationScreenFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanta::testing {
namespace {

class TypingAndSentCallbacksTest : public ConversationScreenTest {
protected:
    // A conversation long enough to scroll away from its end.
    std::shared_ptr<QVConversationEntity> showLongConversation() {
        auto conversation = makeConversation();
        for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
        save();
        show();
        return conversation;
    }
    void scrollToTop() {
        screen->tableView()->setContentOffset({0, 0});
        screen->savePosition();
        ASSERT_FALSE(screen->isAtLeastOneLastCellVisible());
    }
    bool footerShown() { return screen->tableView()->tableFooterView() != nullptr; }
};

TEST_F(TypingAndSentCallbacksTest, OnlyComposingShowsTheTypingFooterAtTheEndOfTheList) {
    auto conversation = showLongConversation();
    ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());

    screen->chatStateDidChange(conversation, "COMPOSING");
    EXPECT_FALSE(screen->remoteUserTyping) << "the screen's part runs on the main queue";
    runUntilIdle();
    advance(1);
    EXPECT_TRUE(screen->remoteUserTyping);
    EXPECT_TRUE(footerShown());
    EXPECT_TRUE(screen->isAtLeastOneLastCellVisible()) << "scrolled to show the footer";

    // Anything but the exact value stops it, whatever the letter case.
    for (const char* state : {"composing", "ACTIVE", "PAUSE", "GONE", "INACTIVE", "BACKGROUND", "", "Composing"}) {
        screen->chatStateDidChange(conversation, "COMPOSING");
        runUntilIdle();
        ASSERT_TRUE(footerShown());
        screen->chatStateDidChange(conversation, state);
        runUntilIdle();
        EXPECT_FALSE(screen->remoteUserTyping) << state;
        EXPECT_FALSE(footerShown()) << state;
    }
}

TEST_F(TypingAndSentCallbacksTest, AwayFromTheEndOnlyTheFlagChanges) {
    auto conversation = showLongConversation();
    screen->chatStateDidChange(conversation, "COMPOSING");
    runUntilIdle();
    ASSERT_TRUE(footerShown());
    scrollToTop();

    screen->chatStateDidChange(conversation, "PAUSE");
    runUntilIdle();
    EXPECT_FALSE(screen->remoteUserTyping);
    EXPECT_TRUE(footerShown()) << "brought up to date by the next footer refresh";
    EXPECT_DOUBLE_EQ(screen->tableView()->contentOffset().y, 0);

    // A callback that arrives after the screen went does nothing.
    screen->chatStateDidChange(conversation, "COMPOSING");
    dismiss();
    screen.reset();
    runUntilIdle();
}

TEST_F(TypingAndSentCallbacksTest, SentMessagesClearTheUnseenStateAndUpdateReadStatus) {
    auto conversation = showLongConversation();
    scrollToTop();

    // An empty list while scrolled up: only the unseen state is cleared.
    screen->unseenMessagesHandler.add(agentMessage(conversation, 200, kNow - 5));
    screen->shouldScrollToBottom = true;
    screen->didSend({}, conversation);
    EXPECT_TRUE(screen->unseenMessagesHandler.separatorUnseenMessages.empty());
    EXPECT_TRUE(screen->shouldScrollToBottom);

    // The agent's message first while scrolled up: no unseen display, yet the read status is updated.
    auto agents = agentMessage(conversation, 201, kNow - 4);
    screen->didSend({agents}, conversation);
    EXPECT_FALSE(screen->shouldScrollToBottom);
    runUntilIdle();
    bool reported = false;
    for (const auto& report : readReports())
        reported = reported || std::find(report.begin(), report.end(), 201) != report.end();
    EXPECT_TRUE(reported);

    // A consumer's message keeps the flag.
    screen->shouldScrollToBottom = true;
    screen->didSend({userMessage(conversation, 300, kNow - 1)}, conversation);
    EXPECT_TRUE(screen->shouldScrollToBottom);
}

}  // namespace
}  // namespace orvanta::testing
