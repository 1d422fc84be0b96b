#include "screens/list/AllConversationsConnectionStatus.h"

#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/text/Utf16.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/list/AllConversationsController.h"
#include "session/model/QVModelProtocol.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

namespace orvanta {

namespace {

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

}  // namespace

void AllConversationsConnectionStatus::connectionStateChanged(ConnectionState state) {
    QVLOG_TRACE("connectionStateChanged to - " + std::string(name(state)));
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
        if (list_.connectionToast) list_.connectionToast->changeText(text(QVLanguagesKeys::connectionStatusBarStillConnecting));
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
    case ConnectionState::noNetwork:
        break;
    }
}

void AllConversationsConnectionStatus::showConnecting() {
    const auto& settings = ScreenSettings::shared();
    const std::string connecting = text(QVLanguagesKeys::connectionStatusBarConnecting);
    if (list_.connectionToast) {
        list_.connectionToast->changeText(connecting);
    } else {
        list_.connectionToast = list_.toaster()->createToast(
            ConversationViewController::CONNECTING_TOAST_NAME, Toast::ToastType::ttrToast, connecting,
            Toast::ToastPriority::Now, std::nullopt, 0.0, settings.connectionStatusConnectingBackgroundColor,
            settings.connectionStatusConnectingTextColor, 1.0, std::nullopt, std::nullopt);
    }
    list_.toaster()->add(list_.connectionToast);
}

void AllConversationsConnectionStatus::showUnreachability() {
    const auto& settings = ScreenSettings::shared();
    auto toast = list_.toaster()->createToast(
        ConversationViewController::OFFLINE_TOAST_NAME, Toast::ToastType::offlineToast,
        text(QVLanguagesKeys::offlineNotification), Toast::ToastPriority::Now, std::nullopt, std::nullopt,
        settings.ttrBannerBackgroundColor, settings.ttrBannerTextColor, settings.ttrBannerOpacityAlpha, std::nullopt,
        std::nullopt);
    if (toast) list_.toaster()->add(toast);
}

void AllConversationsConnectionStatus::hideUnreachability() {
    list_.toaster()->dismissToasts(Toast::ToastType::offlineToast);
}

void AllConversationsConnectionStatus::connectionFailed() {
    const auto& settings = ScreenSettings::shared();
    const std::string failure = text(QVLanguagesKeys::connectionStatusBarFailedToConnect);
    const std::string retry = text(QVLanguagesKeys::retry);
    const std::string bannerText = failure + " " + retry;
    // The first occurrence of the retry word, in UTF-16 units; an empty word underlines nothing.
    std::optional<platform::ui::TextRange> underline;
    if (const auto at = bannerText.find(retry); !retry.empty() && at != std::string::npos) {
        const std::size_t location = platform::ui::utf16::indexOfByte(bannerText, at);
        underline = platform::ui::TextRange{location, platform::ui::utf16::length(retry)};
    }
    auto toaster = list_.toaster();
    auto toast = toaster->createToast(ConversationViewController::CONNECTION_FAILED_TOAST_NAME,
                                      Toast::ToastType::ttrToast, bannerText, Toast::ToastPriority::Now, std::nullopt,
                                      0.0, settings.connectionStatusFailedToConnectBackgroundColor,
                                      settings.connectionStatusFailedToConnectTextColor, 1.0, std::nullopt, underline);
    toaster->add(toast);
    // Weak both ways: the banner's own callback keeps neither the banner nor the list alive.
    std::weak_ptr<AllConversationsController> weakList = list_.weakSelf();
    std::weak_ptr<Toast> weakToast = toast;
    toast->didTap = [weakList, weakToast] {
        auto list = weakList.lock();
        if (!list) return;
        if (auto tapped = weakToast.lock()) list->toaster()->dismiss(tapped);
        if (!list->qvModel) return;
        // Leaving and joining again reopens a connection that nothing else keeps.
        list->qvModel->removeDelegate(list);
        list->qvModel->addDelegate(list);
    };
}

}  // namespace orvanta
