/*
 * Posts keyboard notifications to a shown conversation screen and checks the stored keyboard
 * frame, the scroll button's place and the list's position. Notifications go through the default
 * center, as they would from the platform, except for one handler that is called directly. Whether
 * the list follows the keyboard depends on the scroll button being hidden, so the second test sets
 * that flag by hand.
 */
#include "ConversationScreenFixture.h"

#include "screens/conversation/ConversationKeyboard.h"
#include "views/controls/QVScrollButton.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using KeyboardTest = ConversationScreenTest;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::ui::Rect;
namespace names = platform::ui::notifications;

// Without an end frame the key is left out altogether, which is a different case from a key that
// holds a value of the wrong type.
Notification keyboard(const char* name, std::optional<Rect> end) {
    Notification notification{name, {}, {}};
    if (end) notification.userInfo[names::KeyboardFrameEndUserInfoKey] = *end;
    return notification;
}

TEST_F(KeyboardTest, TheButtonFollowsTheKeyboardAndAFrameLessNoteChangesNothing) {
    auto conversation = makeConversation();
    for (int i = 0; i < 3; ++i) userMessage(conversation, i + 1, kNow - 100 + i);
    save();
    show();
    // The frame runs from y 180 to 480. The one reported at did-hide below starts at 480.
    NotificationCenter::defaultCenter().post(keyboard(names::KeyboardWillChangeFrame, Rect{0, 180, 320, 300}));
    EXPECT_EQ(screen->keyboardFrame.size.height, 300);
    // The expected place is worked out by the screen itself from its present state, so this checks
    // that the button was really moved there.
    EXPECT_EQ(screen->scrollButton()->frame(), screen->scrollButtonFrame());
    const auto raised = screen->scrollButton()->frame();

    // Two notes without a usable frame: the first lacks the key, the second holds a string in it.
    // Neither may touch the stored height of 300 or the button.
    NotificationCenter::defaultCenter().post(keyboard(names::KeyboardWillChangeFrame, std::nullopt));
    Notification wrongType{names::KeyboardWillChangeFrame, {}, {{names::KeyboardFrameEndUserInfoKey, std::string("x")}}};
    NotificationCenter::defaultCenter().post(wrongType);
    EXPECT_EQ(screen->keyboardFrame.size.height, 300);
    EXPECT_EQ(screen->scrollButton()->frame(), raised);

    // Did-hide goes the same way with the reported frame: nothing is reset to zero.
    NotificationCenter::defaultCenter().post(keyboard(names::KeyboardDidHide, Rect{0, 480, 320, 10}));
    // A height of 10 can be told apart from both the old 300 and a reset to 0.
    EXPECT_EQ(screen->keyboardFrame.size.height, 10);
    // The handler no notification reaches puts the button back above the composer.
    screen->keyboardRole().keyboardWillHide({});
    EXPECT_EQ(screen->keyboardFrame, Rect());
    EXPECT_EQ(screen->scrollButton()->frame(), screen->scrollButtonFrame());
}

TEST_F(KeyboardTest, AtTheEndTheLastRowIsScrolledIntoViewOnlyWhenTheButtonIsHidden) {
    auto conversation = makeConversation();
    for (int i = 0; i < 40; ++i) userMessage(conversation, i + 1, kNow - 1000 + i);
    save();
    show();
    auto table = screen->tableView();
    screen->scrollButton()->isShown = true;  // the reader scrolled up
    table->setContentOffset({0, 0});
    NotificationCenter::defaultCenter().post(keyboard(names::KeyboardWillChangeFrame, Rect{0, 180, 320, 300}));
    // Lets queued work and scrolling finish, so an offset still at 0 means that no late scroll
    // came.
    runUntilIdle();
    advance(0.5);
    EXPECT_EQ(table->contentOffset().y, 0);

    screen->scrollButton()->isShown = false;
    // The very same frame is posted again. The list must move this time, so the button's flag
    // decides and not a change in the keyboard's size.
    NotificationCenter::defaultCenter().post(keyboard(names::KeyboardWillChangeFrame, Rect{0, 180, 320, 300}));
    runUntilIdle();
    advance(0.5);
    EXPECT_GT(table->contentOffset().y, 0);
    // The last row of the last section. Both indexes are a count less one, so the list must not be
    // empty, which the forty messages see to.
    const auto last = platform::ui::IndexPath{table->numberOfSections() - 1,
                                              table->numberOfRows(table->numberOfSections() - 1) - 1};
    const auto visible = table->indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), last), visible.end());
}

}  // namespace
}  // namespace orvanta::testing
