/*
 * Takes the keyboard's end frame from a notification, stores it on the screen and places the
 * scroll button again; a reader at the end is then scrolled to the last row. The frame is stored
 * first because the button's position is asked for right after. A notification without a usable
 * frame changes nothing.
 */
#include "screens/conversation/ConversationKeyboard.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationScrolling.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/controls/QVScrollButton.h"

#include <any>

namespace orvanta {

using platform::ui::Rect;

void ConversationKeyboard::adjustForKeyboard(const platform::foundation::Notification& notification) {
    const auto found = notification.userInfo.find(platform::ui::notifications::KeyboardFrameEndUserInfoKey);
    if (found == notification.userInfo.end()) return;
    // The pointer form of any_cast gives null for a value of another type, where the value form
    // would throw.
    const Rect* end = std::any_cast<Rect>(&found->second);
    if (!end) return;
    auto view = screen_.view();
    auto window = view->window();
    screen_.keyboardFrame = view->convertRectFrom(*end, window.get());
    screen_.scrollButton()->setFrame(screen_.scrollButtonFrame());
    if (screen_.scrollButton()->isShown) return;
    // The reader is at the end: keep the last row in view above the keyboard.
    auto table = screen_.tableView();
    const int sections = table->numberOfSections();
    if (sections < 1 || table->numberOfRows(sections - 1) < 1) return;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // The scroll waits for a later turn of the main queue, after this notification has been
    // handled, and is skipped if the screen is gone by then.
    platform::dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->scrollingRole().scrollToLastRow(platform::ui::TableViewScrollPosition::top, true);
    });
}

void ConversationKeyboard::keyboardWillHide(const platform::foundation::Notification&) {
    screen_.keyboardFrame = Rect();
    screen_.scrollButton()->setFrame(screen_.scrollButtonFrame());
}

}  // namespace orvanta
