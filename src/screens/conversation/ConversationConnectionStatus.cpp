#include "screens/conversation/ConversationConnectionStatus.h"

#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/text/Utf16.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

namespace orvanta {

namespace {

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

}  // namespace

void ConversationConnectionStatus::connectionStateChanged(ConnectionState state) {
    QVLOG_TRACE("connectionStateChanged to - " + std::string(name(state)));
    auto composer = screen_.userInputView();
    composer->setState(InputTextView::InputTextViewStates::notReady);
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
        // Changed in place: a banner no longer shown stays unseen.
        if (screen_.connectionToast) screen_.connectionToast->changeText(text(QVLanguagesKeys::connectionStatusBarStillConnecting));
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
}

void ConversationConnectionStatus::showConnecting() {
    const auto& settings = ScreenSettings::shared();
    const std::string connecting = text(QVLanguagesKeys::connectionStatusBarConnecting);
    if (screen_.connectionToast) {
        screen_.connectionToast->changeText(connecting);
    } else {
        screen_.connectionToast = screen_.toaster()->createToast(
            ConversationViewController::CONNECTING_TOAST_NAME, Toast::ToastType::ttrToast, connecting,
            Toast::ToastPriority::Now, std::nullopt, 0.0, settings.connectionStatusConnectingBackgroundColor,
            settings.connectionStatusConnectingTextColor, 1.0, std::nullopt, std::nullopt);
    }
    screen_.toaster()->add(screen_.connectionToast);
}

void ConversationConnectionStatus::showUnreachability() {
    const auto& settings = ScreenSettings::shared();
    screen_.offlineToast = screen_.toaster()->createToast(
        ConversationViewController::OFFLINE_TOAST_NAME, Toast::ToastType::offlineToast,
        text(QVLanguagesKeys::offlineNotification), Toast::ToastPriority::Now, std::nullopt, std::nullopt,
        settings.ttrBannerBackgroundColor, settings.ttrBannerTextColor, settings.ttrBannerOpacityAlpha, std::nullopt,
        std::nullopt);
    if (screen_.offlineToast) screen_.toaster()->add(screen_.offlineToast);
}

void ConversationConnectionStatus::hideUnreachability() {
    screen_.toaster()->dismissToasts(Toast::ToastType::offlineToast);
    screen_.offlineToast.reset();
}

void ConversationConnectionStatus::connectionFailed() {
    QVLOG_TRACE("connectionFailed");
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
    auto toaster = screen_.toaster();
    auto toast = toaster->createToast(ConversationViewController::CONNECTION_FAILED_TOAST_NAME,
                                      Toast::ToastType::ttrToast, bannerText, Toast::ToastPriority::Now, std::nullopt,
                                      0.0, settings.connectionStatusFailedToConnectBackgroundColor,
                                      settings.connectionStatusFailedToConnectTextColor, 1.0, std::nullopt, underline);
    toaster->add(toast);
    // Weak both ways: the banner's own callback keeps neither the banner nor the screen alive.
    std::weak_ptr<ConversationViewController> weakScreen = screen_.weakSelf();
    std::weak_ptr<Toast> weakToast = toast;
    toast->didTap = [weakScreen, weakToast] {
        auto screen = weakScreen.lock();
        if (!screen) return;
        if (auto tapped = weakToast.lock()) screen->toaster()->dismiss(tapped);
        screen->connect();
    };
}

}  // namespace orvanta
