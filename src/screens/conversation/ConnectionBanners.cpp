/*
 * Builds the session banners from localized strings and the shared screen settings and hands them
 * to a toaster. The connecting toast lives in a slot the caller owns: it is made once, then
 * reused, and the still-connecting text is written into that same toast. The offline and failed
 * banners are requested anew on each call. Offline has a toast type of its own, by which it is
 * taken down again, while the failed banner goes when it is tapped and then runs the caller's
 * retry.
 */
#include "screens/conversation/ConnectionBanners.h"

#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/text/Utf16.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

namespace orvanta::ConnectionBanners {

namespace {

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

}  // namespace

void showConnecting(Toaster& toaster, std::shared_ptr<Toast>& slot) {
    const auto& settings = ScreenSettings::shared();
    const std::string connecting = text(QVLanguagesKeys::connectionStatusBarConnecting);
    if (slot) {
        // The slot may still carry the still-connecting text of an earlier attempt, so the wording
        // is set back before the toast is shown again.
        slot->changeText(connecting);
    } else {
        slot = toaster.createToast(ConversationViewController::CONNECTING_TOAST_NAME, Toast::ToastType::ttrToast,
                                   connecting, Toast::ToastPriority::Now, std::nullopt, 0.0,
                                   settings.connectionStatusConnectingBackgroundColor,
                                   settings.connectionStatusConnectingTextColor, 1.0, std::nullopt, std::nullopt);
    }
    // Runs for a reused toast as well: a filled slot says that the toast was made once, not that
    // it is on screen now.
    toaster.add(slot);
}

void showStillConnecting(const std::shared_ptr<Toast>& slot) {
    // Changed in place: a banner no longer shown stays unseen.
    if (slot) slot->changeText(text(QVLanguagesKeys::connectionStatusBarStillConnecting));
}

std::shared_ptr<Toast> showOffline(Toaster& toaster) {
    const auto& settings = ScreenSettings::shared();
    auto toast = toaster.createToast(ConversationViewController::OFFLINE_TOAST_NAME, Toast::ToastType::offlineToast,
                                     text(QVLanguagesKeys::offlineNotification), Toast::ToastPriority::Now,
                                     std::nullopt, std::nullopt, settings.ttrBannerBackgroundColor,
                                     settings.ttrBannerTextColor, settings.ttrBannerOpacityAlpha, std::nullopt,
                                     std::nullopt);
    if (toast) toaster.add(toast);
    return toast;
}

// Goes by type, so the caller need not keep the toast that showOffline returned.
void hideOffline(Toaster& toaster) { toaster.dismissToasts(Toast::ToastType::offlineToast); }

void showFailed(const std::shared_ptr<Toaster>& toaster, std::function<void()> retry) {
    const auto& settings = ScreenSettings::shared();
    const std::string failure = text(QVLanguagesKeys::connectionStatusBarFailedToConnect);
    const std::string retryWord = text(QVLanguagesKeys::retry);
    const std::string bannerText = failure + " " + retryWord;
    // The first occurrence of the retry word, in UTF-16 units; an empty word underlines nothing.
    std::optional<platform::ui::TextRange> underline;
    // find gives 0 for an empty word, so without the emptiness test the result would be a
    // zero-length range at the start.
    if (const auto at = bannerText.find(retryWord); !retryWord.empty() && at != std::string::npos) {
        // find counts bytes while the range counts UTF-16 units. With "Échec" and "Retry" the word
        // is found at byte 7, because É takes two bytes, and the underline becomes location 6,
        // length 5.
        const std::size_t location = platform::ui::utf16::indexOfByte(bannerText, at);
        underline = platform::ui::TextRange{location, platform::ui::utf16::length(retryWord)};
    }
    auto toast = toaster->createToast(ConversationViewController::CONNECTION_FAILED_TOAST_NAME,
                                      Toast::ToastType::ttrToast, bannerText, Toast::ToastPriority::Now, std::nullopt,
                                      0.0, settings.connectionStatusFailedToConnectBackgroundColor,
                                      settings.connectionStatusFailedToConnectTextColor, 1.0, std::nullopt, underline);
    toaster->add(toast);
    // Weak both ways: the banner's own callback keeps neither the banner nor its toaster alive.
    std::weak_ptr<Toaster> weakToaster = toaster;
    std::weak_ptr<Toast> weakToast = toast;
    toast->didTap = [weakToaster, weakToast, retry = std::move(retry)] {
        const auto shownBy = weakToaster.lock();
        // Once the toaster is gone the tap does nothing, retry included; a toast that is gone only
        // skips the dismissal.
        if (!shownBy) return;
        if (auto tapped = weakToast.lock()) shownBy->dismiss(tapped);
        retry();
    };
}

}  // namespace orvanta::ConnectionBanners
