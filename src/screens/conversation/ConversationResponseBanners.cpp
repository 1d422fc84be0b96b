#include "screens/conversation/ConversationResponseBanners.h"

#include "engine/manager/ZEMManager.h"
#include "foundation/additions/DateAdditions.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "protocol/DebugText.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/settings/ScreenSettings.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "views/toast/Toaster.h"

#include <algorithm>

namespace orvanta {

ConversationResponseBanners::~ConversationResponseBanners() {
    if (offHoursEnd_) offHoursEnd_->invalidate();
}

bool ConversationResponseBanners::canShowToastInConversation() {
    if (screen_.conversation()) return true;
    QVLOG_DEBUG("Ignoring TTR - IDLE conversation: nil");
    return false;
}

bool ConversationResponseBanners::brandHasActiveController(const char* what) {
    if (!screen_.conversationQuery) return false;
    const std::string brandID = screen_.conversationQuery->getBrandID();
    if (!screen_.zemManager.hasActiveControllerForBrand(brandID)) return false;
    QVLOG_DEBUG(std::string("Ignoring ") + what + " - brand: " + brandID + " has an active bot/controller");
    return true;
}

bool ConversationResponseBanners::offHoursHold() const {
    return offHoursUntil_ && offHoursUntil_->timeIntervalSince1970() > Date::now().timeIntervalSince1970();
}

void ConversationResponseBanners::presentTTRShiftNotification(Date ttr) {
    if (brandHasActiveController("TTR")) return;
    if (!canShowToastInConversation()) return;
    // "Shortly" or a time left would contradict the off-hours banner: no agent answers before the
    // off hours end.
    if (offHoursHold()) {
        QVLOG_DEBUG("Ignoring TTR - off hours until '" + DebugText::date(offHoursUntil_->timeIntervalSince1970()) + "'");
        return;
    }
    // The time left is taken once: the text below must not read a later clock.
    const auto timeLeft = DateAdditions::timeDelta(ttr);
    if (!timeLeft) {
        QVLOG_DEBUG("TTR '" + DebugText::date(ttr.timeIntervalSince1970()) + "' is invalid (probably past time)");
        return;
    }
    const auto& settings = ScreenSettings::shared();
    if (!settings.ttrShowShiftBanner) {
        QVLOG_DEBUG("Ignoring TTR shift notification - Should show ttr shift config is off");
        return;
    }
    if (!settings.ttrShouldShowTimestamp) {
        auto current = screen_.conversation();
        if (!current) return;
        const std::string handlerId = current->handlerId();
        // Counted as shown even when the toaster drops it (toasts switched off).
        if (!screen_.conversationsShowedTTR().insert(handlerId).second) {
            QVLOG_DEBUG("Ignoring TTR - TTR without timestamp already showed for conversation: " + handlerId);
            return;
        }
    }
    const std::string text = screen_.ttrText(*timeLeft, ttr);
    auto toaster = screen_.toaster();
    auto toast = toaster->createToast(ConversationViewController::TTR_TOAST_NAME, Toast::ToastType::ttrToast, text,
                                      Toast::ToastPriority::Now, std::nullopt, settings.notificationShowDurationInSeconds,
                                      settings.ttrBannerBackgroundColor, settings.ttrBannerTextColor,
                                      settings.ttrBannerOpacityAlpha, std::nullopt, std::nullopt);
    if (toast) toaster->add(toast);
}

void ConversationResponseBanners::presentOffHoursNotification(Date ttr) {
    if (brandHasActiveController("off hours")) return;
    const auto& settings = ScreenSettings::shared();
    if (!settings.showOffHoursBanner) {
        QVLOG_DEBUG("Ignoring off hours notification - Should show OFF HOURS config is off");
        return;
    }
    if (!canShowToastInConversation()) return;
    const std::string text = UITimestampsFormatter::getOffhoursText(ttr);
    // Off hours moved, earlier or later, show at once in the banner already there: a second one
    // would wait behind it, and it would name an end that no longer holds.
    if (auto shown = liveOffHoursBanner()) {
        if (shown->toastText() != std::optional<std::string>(text)) {
            shown->changeText(text);
            // Its height follows its text.
            screen_.view()->setNeedsLayout();
        }
        leaveAt(ttr);
        return;
    }
    // One on its way out comes back by itself once it is out, naming the end said last.
    if (auto last = offHoursBanner_.lock(); last && last->state == Toast::ToastState::AnimatedOut && !last->swipedAway) {
        return;
    }
    auto toaster = screen_.toaster();
    // Duration 0: it stays until the off-hours period is reported over or the time it names has
    // come, whichever is first.
    auto toast = toaster->createToast(ConversationViewController::OFFHOURS_TOAST_NAME, Toast::ToastType::offhoursToast,
                                      text, Toast::ToastPriority::LastInList, std::nullopt, 0.0,
                                      settings.ttrBannerBackgroundColor, settings.ttrBannerTextColor,
                                      settings.ttrBannerOpacityAlpha, std::nullopt, std::nullopt);
    if (!toast) return;
    offHoursBanner_ = toast;
    offHoursSwipedAway_ = false;
    std::weak_ptr<ConversationViewController> weakScreen = screen_.weakSelf();
    std::weak_ptr<Toast> weakToast = toast;
    toast->didDismiss = [weakScreen, weakToast] {
        // After the toaster has finished with the slide-out and shown what comes next.
        platform::dispatch::Queue::main().async([weakScreen, weakToast] {
            auto screen = weakScreen.lock();
            auto banner = weakToast.lock();
            if (screen && banner) screen->responseBannersRole().offHoursBannerLeft(*banner);
        });
    };
    toaster->add(toast);
    leaveAt(ttr);
}

std::shared_ptr<Toast> ConversationResponseBanners::liveOffHoursBanner() {
    auto banner = offHoursBanner_.lock();
    if (!banner || banner->state == Toast::ToastState::AnimatedOut || banner->state == Toast::ToastState::Dead) {
        return nullptr;
    }
    const auto& queued = screen_.toaster()->toasts();
    return std::find(queued.begin(), queued.end(), banner) != queued.end() ? banner : nullptr;
}

void ConversationResponseBanners::leaveAt(Date end) {
    if (offHoursEnd_) offHoursEnd_->invalidate();
    const double left = end.timeIntervalSince1970() - Date::now().timeIntervalSince1970();
    std::weak_ptr<ConversationViewController> weakScreen = screen_.weakSelf();
    offHoursEnd_ = platform::dispatch::Timer::scheduled(
        std::max(left, 0.0), false,
        [weakScreen](platform::dispatch::Timer&) {
            if (auto screen = weakScreen.lock()) screen->responseBannersRole().offHoursEndCame();
        },
        platform::dispatch::Queue::main());
}

void ConversationResponseBanners::offHoursEndCame() {
    // Once out, it comes back only while off hours hold, naming their new end.
    if (auto banner = liveOffHoursBanner()) screen_.toaster()->dismiss(banner);
}

void ConversationResponseBanners::shouldUpdateTTR(Date ttr) { presentTTRShiftNotification(ttr); }

void ConversationResponseBanners::shouldUpdateOffHours(std::optional<Date> delay) {
    if (delay) {
        offHoursUntil_ = delay;
        presentOffHoursNotification(*delay);
        return;
    }
    offHoursEnded();
}

void ConversationResponseBanners::offHoursEnded() {
    offHoursUntil_.reset();
    if (offHoursEnd_) offHoursEnd_->invalidate();
    screen_.toaster()->dismissToast(ConversationViewController::OFFHOURS_TOAST_NAME);
}

void ConversationResponseBanners::offHoursBannerLeft(const Toast& banner) {
    // A banner that another took over from (one swiped away while a new end came) speaks for none.
    if (offHoursBanner_.lock().get() != &banner) return;
    if (banner.swipedAway) {
        offHoursSwipedAway_ = true;
        return;
    }
    restoreOffHoursBanner();
}

void ConversationResponseBanners::restoreOffHoursBanner() {
    if (!offHoursHold() || offHoursSwipedAway_) return;
    auto toaster = screen_.toaster();
    for (const auto& queued : toaster->toasts()) {
        if (queued->name == std::optional<std::string>(ConversationViewController::OFFHOURS_TOAST_NAME)) return;
    }
    // One on its way out comes back by itself once it is out.
    if (auto last = offHoursBanner_.lock(); last && last->state == Toast::ToastState::AnimatedOut) return;
    presentOffHoursNotification(*offHoursUntil_);
}

void ConversationResponseBanners::screenDidAppear() {
    offHoursSwipedAway_ = false;
    restoreOffHoursBanner();
}

}  // namespace orvanta
