/*
 * Fires the conversation list's tap and long-press recognizers at chosen points and checks the
 * keyboard, the resend sheet and the copy menu that follow. The fixture saves two messages, the
 * agent's in row 0 and the user's in row 1, and leaves showing the screen to the test so that it
 * can change a status or set an adapter first. A long press opens its menu in a delayed step, so
 * the tests move time forward before they look for it. The menu controller, the pasteboard and the
 * first responder are shared by the whole process and are put back between tests.
 */
#include "ConversationScreenFixture.h"

#include "cells/MessageTableViewCell.h"
#include "cells/UserMessageTableViewCell.h"
#include "platform/ui/app/Pasteboard.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/MenuController.h"
#include "platform/ui/views/LongPressGestureRecognizer.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "screens/conversation/ConversationGestures.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/markers/ErrorMsgView.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::GestureRecognizer;
using platform::ui::MenuController;
using GestureState = platform::ui::GestureRecognizer::State;

// An adapter that implements a single optional operation. Turning offers off changes only the
// answer to respondsToSelector, while the getter would still hand out its recognizer. A screen
// that called the getter without asking first would therefore be noticed.
class ExtraRecognizerAdapter : public UIAdapterDelegate {
public:
    bool offers = true;
    // Kept where the test can reach it, because the view it ends up attached to tells whether the
    // screen took it.
    std::shared_ptr<platform::ui::TapGestureRecognizer> recognizer = platform::ui::TapGestureRecognizer::make();
    bool respondsToSelector(Selector operation) const override {
        return offers && operation == Selector::getTableViewCustomGestureRecognizer;
    }
    std::shared_ptr<GestureRecognizer> getTableViewCustomGestureRecognizer() override { return recognizer; }
};

class GesturesTest : public ConversationScreenTest {
protected:
    void SetUp() override {
        ConversationScreenTest::SetUp();
        MenuController::shared().reset();
        platform::ui::Pasteboard::general().clear();
        conversation = makeConversation();
        // The agent's message has the earlier time and the lower sequence number, which puts it in
        // row 0 and the user's in row 1. The tests below rely on that order.
        agentMessage(conversation, 1, kNow - 120, Status::read);
        mine = makeMessage(conversation, "me 2", Type::user, kNow - 60, 2);
        save();
    }
    void TearDown() override {
        MenuController::shared().reset();
        // A composer or label left as first responder would otherwise still hold that role when
        // the next test starts.
        platform::ui::Responder::dropFirstResponder();
        ConversationScreenTest::TearDown();
    }

    // Looks in section 0 only. The result is null when there is no such cell or when it is not a
    // message cell, so callers assert it before use.
    std::shared_ptr<MessageTableViewCell> cellAt(int row) {
        return std::dynamic_pointer_cast<MessageTableViewCell>(screen->tableView()->cellForRow({0, row}));
    }
    // A point of the table inside a view of one of its cells.
    platform::ui::Point inTable(const platform::ui::View& view) {
        // Takes the centre in the view's own coordinates and converts it to the table's. With
        // bounds at (0, 0) and a size of 100 by 40, the point (50, 20) is converted.
        const auto b = view.bounds();
        return view.convertPointTo({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2},
                                   screen->tableView().get());
    }
    // Takes a plain function, so isTap and isLongPress below can be passed by name.
    int countOnTable(bool (*kind)(const GestureRecognizer&)) {
        int n = 0;
        for (const auto& r : screen->tableView()->gestureRecognizers()) n += kind(*r) ? 1 : 0;
        return n;
    }
    // Sends both states back to back, with no time passing in between. The menu step is still
    // pending when this returns, so callers advance the clock themselves.
    void press(const platform::ui::Point& at) {
        auto longPress = screen->gesturesRole().longPressRecognizer();
        longPress->fire(GestureState::began, at);
        longPress->fire(GestureState::ended, at);
    }

    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<QVMessageEntity> mine;
};

// The cast gives null for a recognizer of another kind, and the null pointer converts to false.
bool isTap(const GestureRecognizer& r) { return dynamic_cast<const platform::ui::TapGestureRecognizer*>(&r); }
bool isLongPress(const GestureRecognizer& r) {
    return dynamic_cast<const platform::ui::LongPressGestureRecognizer*>(&r);
}

TEST_F(GesturesTest, TheListGetsOneTapAndOneLongPressHoweverOftenTheScreenAppears) {
    auto adapter = std::make_shared<ExtraRecognizerAdapter>();
    // The screen is made by hand so that the adapter is in place before the first appearance, when
    // the recognizers are attached.
    screen = makeScreen();
    screen->adapterDelegate = adapter;
    show();
    // Going away and coming back makes the screen appear twice. Recognizers added at each
    // appearance would raise the counts below to 4 and 2.
    dismiss();
    show();
    EXPECT_EQ(countOnTable(isTap), 2) << "the screen's tap and the adapter's";
    EXPECT_EQ(countOnTable(isLongPress), 1);
    auto tap = screen->gesturesRole().tapRecognizer();
    auto longPress = screen->gesturesRole().longPressRecognizer();
    ASSERT_TRUE(tap && longPress);
    EXPECT_EQ(tap->numberOfTapsRequired, 1);
    EXPECT_FALSE(tap->cancelsTouchesInView);
    EXPECT_DOUBLE_EQ(longPress->minimumPressDuration, 0.3);
    EXPECT_TRUE(longPress->cancelsTouchesInView);
    // The recognizer holds its delegate weakly, so it has to be locked and checked before it is
    // asked.
    auto delegate = longPress->delegate.lock();
    ASSERT_TRUE(delegate);
    // A press held long enough for the menu must not count as a tap too, since a tap closes the
    // keyboard.
    EXPECT_FALSE(delegate->shouldRecognizeSimultaneously(*longPress, *tap));
    EXPECT_EQ(adapter->recognizer->view(), screen->tableView());
}

TEST_F(GesturesTest, AnAdapterThatOffersNoRecognizerAddsNone) {
    auto adapter = std::make_shared<ExtraRecognizerAdapter>();
    adapter->offers = false;
    screen = makeScreen();
    screen->adapterDelegate = adapter;
    show();
    EXPECT_EQ(countOnTable(isTap), 1);
    // The adapter owns a recognizer even while it offers none, so the missing view shows that it
    // was never attached.
    EXPECT_FALSE(adapter->recognizer->view());
}

TEST_F(GesturesTest, ATapOnTheListClosesTheKeyboard) {
    show();
    auto composer = screen->userInputView();
    // The keyboard has to be up first, or the check after the tap would hold without the tap doing
    // anything.
    ASSERT_TRUE(composer->textView->becomeFirstResponder());
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    screen->gesturesRole().tapRecognizer()->simulateTap(inTable(*cell));
    EXPECT_FALSE(composer->textView->isFirstResponder());
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(GesturesTest, ATapOnTheErrorMarkOffersTheResend) {
    // The status is saved before the screen is shown, so the cell is already built with its error
    // mark visible.
    mine->setStatus(Status::error);
    save();
    show();
    auto cell = std::dynamic_pointer_cast<UserMessageTableViewCell>(cellAt(1));
    ASSERT_TRUE(cell);
    auto marker = cell->errorView.lock();
    ASSERT_TRUE(marker);
    ASSERT_FALSE(marker->isHidden());
    // The mark carries the message it belongs to, so the tap can be tied to the right one.
    ASSERT_EQ(marker->associatedMessage, mine);
    screen->gesturesRole().tapRecognizer()->simulateTap(inTable(*marker));
    auto sheet = std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actions().size(), 2U);
}

TEST_F(GesturesTest, ALongPressOnATextShowsTheCopyMenuAndHighlightsTheBubbleUntilTheMenuHides) {
    show();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    auto label = cell->label.lock();
    ASSERT_TRUE(label);
    press(inTable(*label));
    EXPECT_TRUE(label->isFirstResponder());
    // The two steps stand on either side of the delay: 0.19 s is just too early, and 0.02 s more
    // makes 0.21 s.
    advance(0.19);
    EXPECT_FALSE(MenuController::shared().isMenuVisible()) << "the menu waits 0.2 s after the press began";
    EXPECT_FALSE(screen->gesturesRole().selectedMenuControllerCell());
    advance(0.02);
    ASSERT_TRUE(MenuController::shared().isMenuVisible());
    // A frame is expressed in the superview's coordinates, so the label's frame only fits together
    // with the label's superview as the target.
    EXPECT_EQ(MenuController::shared().targetView(), label->superview());
    EXPECT_EQ(MenuController::shared().targetRect(), label->frame());
    EXPECT_EQ(screen->gesturesRole().selectedMenuControllerCell(), cell);
    ASSERT_TRUE(cell->bubbleOverlayView);
    EXPECT_TRUE(cell->bubbleOverlayView->superview()) << "the bubble is highlighted";
    EXPECT_EQ(MenuController::shared().availableActions(), std::vector<std::string>{"copy:"});

    // Performing the command also hides the menu, and hiding it is what ends the highlight and
    // forgets the selected cell.
    ASSERT_TRUE(MenuController::shared().performAction("copy:"));
    EXPECT_EQ(platform::ui::Pasteboard::general().string(), "agent 1");
    EXPECT_FALSE(MenuController::shared().isMenuVisible());
    EXPECT_FALSE(screen->gesturesRole().selectedMenuControllerCell());
    // The overlay view still exists after the hide. It has only been taken out of the bubble.
    EXPECT_FALSE(cell->bubbleOverlayView->superview());
}

TEST_F(GesturesTest, ALongPressWhileTypingKeepsTheKeyboardAndTheComposerGetsItsCommandsBack) {
    show();
    auto text = screen->userInputView()->textView;
    ASSERT_TRUE(text->becomeFirstResponder());
    text->setText("draft");
    auto cell = cellAt(1);
    ASSERT_TRUE(cell);
    auto label = cell->label.lock();
    press(inTable(*label));
    // Exactly 0.2 s is enough, which together with the 0.19 s above fixes the delay from both
    // sides.
    advance(0.2);
    ASSERT_TRUE(MenuController::shared().isMenuVisible());
    EXPECT_TRUE(text->isFirstResponder()) << "the keyboard stays up";
    // The composer stays first responder and passes the menu's commands on to the label. Making
    // the label first responder instead would close the keyboard.
    EXPECT_EQ(text->overrideNextResponder.lock(), label);
    // While the label is the target, the composer turns down its own commands, so the menu offers
    // only those of the message.
    EXPECT_FALSE(text->canPerformAction("selectAll:", {}));
    ASSERT_TRUE(MenuController::shared().performAction("copy:"));
    EXPECT_EQ(platform::ui::Pasteboard::general().string(), "me 2");
    // Hiding the menu has to undo the redirection, or the composer would go on refusing commands
    // such as selectAll.
    EXPECT_FALSE(text->overrideNextResponder.lock());
    EXPECT_TRUE(text->canPerformAction("selectAll:", {}));

    // The next hide of some other menu finds nothing to undo.
    MenuController::shared().showMenu(screen->view(), {});
    MenuController::shared().hideMenu();
    EXPECT_FALSE(screen->gesturesRole().selectedMenuControllerCell());
}

TEST_F(GesturesTest, ALongPressAnywhereButOnATextShowsNoMenu) {
    mine->setStatus(Status::error);
    save();
    show();
    auto mineCell = std::dynamic_pointer_cast<UserMessageTableViewCell>(cellAt(1));
    ASSERT_TRUE(mineCell);
    auto marker = mineCell->errorView.lock();
    ASSERT_TRUE(marker && !marker->isHidden());
    // Cleared after the screen is up, so that the traces checked below come from the presses
    // alone.
    logs->clear();
    press(inTable(*marker));
    advance(0.5);
    EXPECT_FALSE(MenuController::shared().isMenuVisible());
    EXPECT_FALSE(logs->hasPrefix(LogLevel::TRACE, "UIGestureRecognizerState")) << "the error mark is ignored";

    // Shows that the recognizer does react outside the error mark: both states are traced here,
    // yet without a text under the finger no menu follows.
    press({300, 470});  // below the rows
    advance(0.5);
    EXPECT_FALSE(MenuController::shared().isMenuVisible());
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "UIGestureRecognizerState.Began"));
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "UIGestureRecognizerState.Ended"));
    EXPECT_FALSE(screen->gesturesRole().selectedMenuControllerCell());
}

TEST_F(GesturesTest, AScreenGoneBeforeTheMenuStepShowsNothing) {
    show();
    auto label = cellAt(0)->label.lock();
    press(inTable(*label));
    dismiss();
    // Releases the fixture's hold on the screen while the menu step is still waiting. When its 0.2
    // s are over, the step must find the screen gone and do nothing.
    screen.reset();
    advance(0.5);
    EXPECT_FALSE(MenuController::shared().isMenuVisible());
}

}  // namespace
}  // namespace orvanta::testing
