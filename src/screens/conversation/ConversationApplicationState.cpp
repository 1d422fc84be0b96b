/*
 * Ties the screen to the application, rotation and keyboard notifications and moves it out of and
 * back into the session. Registration is done in the screen's name and covers the agent details
 * observer too, so one removal drops the whole set and allows a later registration. On resigning
 * active the screen stops being a delegate of qvModel and clears its unseen state; entering the
 * foreground and becoming active both make it a delegate again. isAppInForeground follows the same
 * steps.
 */
#include "screens/conversation/ConversationApplicationState.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationAgentDetails.h"
#include "screens/conversation/ConversationKeyboard.h"
#include "screens/conversation/ConversationViewController.h"
#include "session/model/QVModelProtocol.h"
#include "views/composer/InputTextView.h"

namespace orvanta {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace names = platform::ui::notifications;

void ConversationApplicationState::addObservers() {
    // However often the screen appears, each notification reaches its handler once.
    if (added_) return;
    added_ = true;
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<void> owner = std::static_pointer_cast<void>(screen_.sharedSelf());
    // Captures by reference and so must not outlive this call; the closures it registers copy what
    // they need. They reach the handler through the screen, locked when the notification arrives,
    // and hold no pointer to this object.
    const auto route = [&](const char* name, void (ConversationApplicationState::*handler)(const Notification&)) {
        std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
        center.addObserver(owner, name, [weak, handler](const Notification& notification) {
            if (auto screen = weak.lock()) (screen->applicationState().*handler)(notification);
        });
    };
    // Bound to resigning active rather than to entering the background, so a brief interruption is
    // enough to leave the session.
    route(names::ApplicationWillResignActive, &ConversationApplicationState::appWillEnterBackground);
    route(names::ApplicationWillEnterForeground, &ConversationApplicationState::appWillEnterForeground);
    route(names::ApplicationDidBecomeActive, &ConversationApplicationState::appBecomeActive);
    route(names::DeviceOrientationDidChange, &ConversationApplicationState::deviceRotated);
    // Both keyboard notifications carry the end frame the button and the last row follow.
    for (const char* name : {names::KeyboardWillChangeFrame, names::KeyboardDidHide}) {
        std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
        center.addObserver(owner, name, [weak](const Notification& notification) {
            if (auto screen = weak.lock()) screen->keyboardRole().adjustForKeyboard(notification);
        });
    }
    // That role has no guard of its own against a second registration; the added_ check above
    // serves it as well.
    screen_.agentDetailsRole().addObserver();
}

void ConversationApplicationState::removeObservers() {
    // Matches by the screen's address, so it takes away whatever was registered with the screen as
    // owner, the keyboard and agent details observers included.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(screen_.sharedSelf().get()));
    added_ = false;
}

void ConversationApplicationState::appWillEnterBackground(const Notification&) {
    QVLOG_INFO("Application will enter background");
    screen_.resetUnseenMessagesAndRemoveUnreadDividerCell();
    screen_.isAppInForeground = false;
    screen_.resetUI();
    if (screen_.qvModel) screen_.qvModel->removeDelegate(screen_.sharedSelf());
}

void ConversationApplicationState::appWillEnterForeground(const Notification&) {
    if (screen_.qvModel) screen_.qvModel->addDelegate(screen_.sharedSelf());
    QVLOG_INFO("Application will enter foreground");
    screen_.removeUnreadDividerCell();
    screen_.isAppInForeground = true;
    // What was known about the other side typing dates from before the absence, so it starts again
    // as not typing.
    screen_.remoteUserTyping = false;
    screen_.checkForUnseenMessagesBackgroundChanges();
    // Comes last, so the list is drawn after the divider is gone and the unseen messages have been
    // checked again.
    screen_.tableView()->reloadData();
}

void ConversationApplicationState::appBecomeActive(const Notification&) {
    QVLOG_INFO("Application Became active");
    screen_.isAppInForeground = true;
    // A brief interruption (will-resign-active without the background) ends here: the screen
    // joins the session again, which keeps one registration when it is already there.
    if (screen_.qvModel) screen_.qvModel->addDelegate(screen_.sharedSelf());
    if (screen_.isViewOnly) screen_.userInputView()->hideKeyboard();
}

void ConversationApplicationState::deviceRotated(const Notification&) {
    screen_.savePosition();
    // Only a reader who was at the end is taken back to it; one reading further up is not moved to
    // the newest message.
    if (screen_.isScrolledToBottom) screen_.scrollToBottom(true);
}

}  // namespace orvanta
