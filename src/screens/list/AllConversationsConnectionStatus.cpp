/*
 * Turns each connection state into a change of the list's banners. The offline banner is settled
 * first, then the remaining states pick their own banner or none. The toaster and the connection
 * toast belong to the list, so successive states work on the same banners.
 */
#include "screens/list/AllConversationsConnectionStatus.h"

#include "foundation/logging/LogsManager.h"
#include "screens/conversation/ConnectionBanners.h"
#include "screens/list/AllConversationsController.h"
#include "session/model/QVModelProtocol.h"
#include "views/toast/Toaster.h"

namespace orvanta {

void AllConversationsConnectionStatus::connectionStateChanged(ConnectionState state) {
    QVLOG_TRACE("connectionStateChanged to - " + std::string(name(state)));
    if (state == ConnectionState::noNetwork) {
        showUnreachability();
        return;
    }
    // Every state but noNetwork takes the offline banner down, including those that show nothing
    // themselves.
    hideUnreachability();
    switch (state) {
    case ConnectionState::connecting:
        showConnecting();
        break;
    case ConnectionState::stillConnecting:
        ConnectionBanners::showStillConnecting(list_.connectionToast);
        break;
    case ConnectionState::connected:
        list_.toaster()->dismissAll();
        break;
    case ConnectionState::failed:
        connectionFailed();
        break;
    case ConnectionState::initial:
    case ConnectionState::connectingSilently:
    case ConnectionState::closed:
    // Handled by the early return above; listed here so that the switch names this state too.
    case ConnectionState::noNetwork:
        break;
    }
}

void AllConversationsConnectionStatus::showConnecting() {
    ConnectionBanners::showConnecting(*list_.toaster(), list_.connectionToast);
}

void AllConversationsConnectionStatus::showUnreachability() { ConnectionBanners::showOffline(*list_.toaster()); }

void AllConversationsConnectionStatus::hideUnreachability() { ConnectionBanners::hideOffline(*list_.toaster()); }

void AllConversationsConnectionStatus::connectionFailed() {
    // The tap can come after the list is gone, so the action holds it weakly and then does
    // nothing.
    std::weak_ptr<AllConversationsController> weakList = list_.weakSelf();
    ConnectionBanners::showFailed(list_.toaster(), [weakList] {
        auto list = weakList.lock();
        if (!list || !list->qvModel) return;
        // Leaving and joining again reopens a connection that nothing else keeps.
        list->qvModel->removeDelegate(list);
        list->qvModel->addDelegate(list);
    });
}

}  // namespace orvanta
