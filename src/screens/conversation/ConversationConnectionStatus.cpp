/*
 * Maps a connection state to the composer's state and to the banners. A change first makes the
 * composer not ready, so a state that does nothing more leaves it that way, and connected alone
 * turns it back. Losing the network takes a path of its own; the other states clear the offline
 * banner before showing theirs. The toast handles live on the screen, so a later call can reuse or
 * drop them.
 */
#include "screens/conversation/ConversationConnectionStatus.h"

#include "foundation/logging/LogsManager.h"
#include "screens/conversation/ConnectionBanners.h"
#include "screens/conversation/ConversationResponseBanners.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"
#include "views/toast/Toaster.h"

namespace orvanta {

void ConversationConnectionStatus::connectionStateChanged(ConnectionState state) {
    QVLOG_TRACE("connectionStateChanged to - " + std::string(name(state)));
    auto composer = screen_.userInputView();
    composer->setState(InputTextView::InputTextViewStates::notReady);
    // Returns before the switch, so the offline banner is left up and the off-hours banner isn't
    // restored; the noNetwork case below is never reached.
    if (state == ConnectionState::noNetwork) {
        showUnreachability();
        return;
    }
    hideUnreachability();
    switch (state) {
    case ConnectionState::connecting:
        showConnecting();
        break;
    case ConnectionState::stillConnecting:
        ConnectionBanners::showStillConnecting(screen_.connectionToast);
        break;
    case ConnectionState::connected:
        composer->setState(InputTextView::InputTextViewStates::ready);
        screen_.toaster()->dismissAll();
        screen_.sendWelcomeMessage();
        break;
    case ConnectionState::failed:
        connectionFailed();
        break;
    case ConnectionState::initial:
    case ConnectionState::connectingSilently:
    case ConnectionState::closed:
    case ConnectionState::noNetwork:
        break;
    }
    // A connection banner, or the clearing of every banner once connected, may have taken the
    // off-hours banner's place.
    screen_.responseBannersRole().restoreOffHoursBanner();
}

void ConversationConnectionStatus::showConnecting() {
    ConnectionBanners::showConnecting(*screen_.toaster(), screen_.connectionToast);
}

void ConversationConnectionStatus::showUnreachability() {
    screen_.offlineToast = ConnectionBanners::showOffline(*screen_.toaster());
}

void ConversationConnectionStatus::hideUnreachability() {
    ConnectionBanners::hideOffline(*screen_.toaster());
    screen_.offlineToast.reset();
}

void ConversationConnectionStatus::connectionFailed() {
    QVLOG_TRACE("connectionFailed");
    // The tap can come after the screen is gone, and a strong pointer here would let the banner's
    // callback keep the screen alive.
    std::weak_ptr<ConversationViewController> weakScreen = screen_.weakSelf();
    ConnectionBanners::showFailed(screen_.toaster(), [weakScreen] {
        if (auto screen = weakScreen.lock()) screen->connect();
    });
}

}  // namespace orvanta
