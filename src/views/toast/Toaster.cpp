/*
 * Shows toasts one at a time from a queue, sliding each in at the top of a container view and out
 * again. Adding to an empty queue starts the chain; the end of a slide-out removes the toast and
 * brings in the next. Timers, drags and dismiss calls all go through the same slide-out, and the
 * toast's state keeps it from running twice. A running number marks each showing, so that a late
 * timer cannot end a later one. The toaster must be owned by a shared_ptr, because its callbacks
 * hold it weakly.
 */
#include "views/toast/Toaster.h"

#include "views/settings/ScreenSettings.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/TypeName.h"
#include "platform/ui/views/Accessibility.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::ViewAnimation;

namespace {

// A notification banner shows a message's text: the log gets its length only.
std::string loggable(const Toast& toast) {
    if (toast.type != Toast::ToastType::inappNotificationToast) return toast.description();
    const auto text = toast.label ? toast.label->text() : std::nullopt;
    return "(notification of " + std::to_string(text ? text->size() : 0) + " bytes)";
}

}  // namespace

Toaster::Toaster(const std::shared_ptr<platform::ui::ViewController>& controller)
    : View(Rect{}), containerViewController(controller) {}

Toaster::Toaster(ContainerResolver resolver) : View(Rect{}), resolver_(std::move(resolver)) {}

std::weak_ptr<Toaster> Toaster::weakSelf() { return std::static_pointer_cast<Toaster>(shared_from_this()); }

std::shared_ptr<platform::ui::ViewController> Toaster::container() {
    // With a resolver the controller is looked up again for each toast, so a changed screen is
    // picked up. Only a weak reference is kept, so the result is null once the controller is gone.
    if (resolver_) containerViewController = resolver_();
    return containerViewController.lock();
}

std::shared_ptr<Toast> Toaster::createToast(std::optional<std::string> name, Toast::ToastType type,
                                            const std::string& text, Toast::ToastPriority priority,
                                            std::optional<platform::foundation::Date> expiry,
                                            std::optional<double> duration,
                                            const platform::ui::Color& backgroundColor,
                                            const platform::ui::Color& textColor, double alpha,
                                            std::optional<double> minHeight,
                                            std::optional<platform::ui::TextRange> underlineRange) {
    const auto objects = platform::ui::Nib::instantiate("Toast", nullptr, bundleIdentifier);
    // The banner must be the first object in the nib; an empty nib or another type there takes the
    // error path.
    auto toast = objects.empty() ? nullptr : std::dynamic_pointer_cast<Toast>(objects.front());
    if (!toast) {
        std::string found = "nil";
        if (!objects.empty()) {
            const auto& first = *objects.front();
            found = platform::ui::unqualifiedTypeName(typeid(first));
        }
        QVLOG_ERROR("Cannot instantiate toast from Nib file. instantiatedNibContent lenght = " +
                    std::to_string(objects.size()) + ", toast = " + found);
        // Callers get a bare toast instead of null. It skips setup, so it has no text, label or
        // delegate, and its own layout code has to cope with the missing parts.
        return std::make_shared<Toast>(Rect{});
    }
    toast->setup(std::move(name), type, text, priority, expiry, duration, backgroundColor, textColor, alpha, minHeight,
                 underlineRange);
    toast->toastDelegate = weakSelf();
    return toast;
}

void Toaster::add(const std::shared_ptr<Toast>& toast) {
    if (!toast) return;
    // Checked only on entry: switching the setting off does not remove toasts that are already
    // queued.
    if (!ScreenSettings::shared().toastNotificationsEnabled) {
        QVLOG_TRACE("toast notifications disabled");
        return;
    }
    QVLOG_TRACE("show toast called");
    handleQueueWithNewToast(toast);
}

void Toaster::handleQueueWithNewToast(const std::shared_ptr<Toast>& toast) {
    using Priority = Toast::ToastPriority;
    // The front is the toast being shown and index 1 is next. With A, B, C queued and B of
    // priority Now, a new Now toast D replaces B, giving A, D, C; A slides out and D follows.
    // LastInList waits at the end, and NowOrNever is dropped unless the queue is empty.
    const bool wasEmpty = toasts_.empty();
    if (wasEmpty) {
        toasts_.push_back(toast);
    } else if (toast->priority == Priority::LastInList) {
        toasts_.push_back(toast);
    } else if (toast->priority == Priority::Now) {
        if (toasts_.size() >= 2 && toasts_[1]->priority == Priority::Now) {
            // The replaced toast was still waiting, so it goes without a slide and its didDismiss
            // does not run.
            toasts_[1]->state = Toast::ToastState::Dead;
            toasts_.erase(toasts_.begin() + 1);
        }
        toasts_.insert(toasts_.begin() + 1, toast);
        // The head stays in the queue while it slides out; the end of that slide removes it and so
        // brings the new toast to the front.
        animateOut(nullptr, slideDuration);
    }
    // Only a toast that entered an empty queue starts the chain: a dropped NowOrNever toast
    // leaves the head on screen alone.
    if (wasEmpty) animateInNext();
}

void Toaster::animateInNext() {
    while (true) {
        if (toasts_.empty()) {
            QVLOG_DEBUG("No toast to show next");
            return;
        }
        const auto& head = toasts_.front();
        // Expiry counts only when a toast is about to come in, and does not cut short one on
        // screen. At time 120, heads that expired at 100 and 110 are both dropped in this loop and
        // the third is shown.
        if (head->expiry && head->expiry->timeIntervalSince1970() < platform::foundation::Date::now().timeIntervalSince1970()) {
            QVLOG_TRACE("toast is expired");
            // The state is set before the erase because head is a reference into the queue and is
            // no longer valid after it.
            head->state = Toast::ToastState::Dead;
            toasts_.erase(toasts_.begin());
            continue;
        }
        break;
    }
    auto toast = toasts_.front();
    // A head that came in while the toast before it slid out is on screen already: the end of
    // that slide-out leaves it where it is, with its own display timer.
    if (toast->state == Toast::ToastState::AnimatedIn && toast->superview()) return;
    QVLOG_TRACE("Animating toast in. Toast: " + loggable(*toast));
    auto controller = container();
    if (!controller) {
        QVLOG_INFO("Can't show toast, there is no window");
        return;
    }
    auto containerView = controller->view();
    containerView->addSubview(toast);
    const double width = containerView->frame().size.width;
    Rect frame = toast->frame();
    // The toast takes the container's width before it is measured, as the width decides how many
    // lines the text needs.
    toast->setFrame(Rect(frame.origin.x, frame.origin.y, width, frame.size.height));
    toast->setNeedsLayout();
    toast->layoutIfNeeded();
    const double height = toast->sizeThatFits({width, 0}).height;
    // The top of what the container shows: a list scrolled down shows its content from there.
    const double top = containerView->bounds().minY();
    // It starts just above the visible edge: with a top of 200 and a height of 50 it begins at 150
    // and slides to 200.
    toast->setFrame(Rect(0, top - height, width, height));
    toast->layoutIfNeeded();
    toast->state = Toast::ToastState::AnimatedIn;
    // The closures below keep this number. If the same toast is shown again, the older timer finds
    // a different number and does nothing.
    const std::uint64_t showing = ++showing_;
    // The animation lives on the toast's layer, so its closures hold the toast and the
    // toaster weakly: a strong hold would be a cycle (toast, layer, animation, closure, toast)
    // that outlives an animation which never ends, as when the run loop is cleared.
    std::weak_ptr<Toaster> weakToaster = weakSelf();
    std::weak_ptr<Toast> weakToast = toast;
    ViewAnimation::animate(
        slideDuration, 0.0,
        platform::ui::AnimationOptionCurveEaseOut | platform::ui::AnimationOptionBeginFromCurrentState,
        [toast, containerView, height, top] {
            toast->setFrame(Rect(0, top, containerView->frame().size.width, height));
            toast->layoutIfNeeded();
            platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::layoutChanged,
                                              std::static_pointer_cast<platform::ui::View>(toast));
        },
        [weakToaster, weakToast, showing](bool) {
            auto shown = weakToast.lock();
            if (!shown) return;
            // The finished flag is ignored, so didShow also runs when the slide-in was cut short.
            if (shown->didShow) shown->didShow();
            // Without a positive duration no timer starts, and the toast stays until something
            // else slides it out.
            if (!shown->duration || *shown->duration <= 0) return;
            double delay = *shown->duration;
            // VoiceOver needs time to read the text, so a shorter duration is raised to the
            // minimum; a longer one is kept.
            if (platform::ui::Accessibility::isVoiceOverRunning() && delay < voiceOverMinimumDuration) {
                delay = voiceOverMinimumDuration;
            }
            Utils::delay(delay, [weakToaster, weakToast, showing] {
                auto toaster = weakToaster.lock();
                auto current = weakToast.lock();
                // A timer acts only while its own showing of its toast is still on screen.
                if (!toaster || !current || toaster->showing_ != showing || toaster->toasts_.empty() ||
                    toaster->toasts_.front() != current || current->state != Toast::ToastState::AnimatedIn) {
                    return;
                }
                toaster->animateOut(current, slideDuration);
            });
        });
}

// A null toast means the head of the queue. A given toast need not be queued any more: the dismiss
// calls by name or type, and dismissAll, take it out first, and the end of the slide copes with
// not finding it.
void Toaster::animateOut(std::shared_ptr<Toast> toast, double duration) {
    if (!toast) {
        if (toasts_.empty()) {
            QVLOG_DEBUG("No toast to show next");
            return;
        }
        toast = toasts_.front();
    }
    // A slide-out under way ends the toast once: a second one would dismiss it twice and
    // show the next toast twice.
    if (toast->state == Toast::ToastState::AnimatedOut) return;
    QVLOG_TRACE("animating toast out. Toast: " + loggable(*toast));
    // Set before the animation starts, so that a second call or a display timer firing during the
    // slide sees it and stops.
    toast->state = Toast::ToastState::AnimatedOut;
    std::weak_ptr<Toaster> weakToaster = weakSelf();
    std::weak_ptr<Toast> weakToast = toast;
    ViewAnimation::animate(
        duration, 0.0, platform::ui::AnimationOptionCurveEaseOut,
        [toast] {
            const Rect f = toast->frame();
            const auto container = toast->superview();
            const double top = container ? container->bounds().minY() : 0.0;
            toast->setFrame(Rect(0, top - f.size.height, f.size.width, f.size.height));
        },
        [weakToaster, weakToast](bool) {
            auto ended = weakToast.lock();
            if (!ended) return;
            ended->state = Toast::ToastState::Dead;
            auto toaster = weakToaster.lock();
            if (toaster) {
                auto& queue = toaster->toasts_;
                if (auto it = std::find(queue.rbegin(), queue.rend(), ended); it != queue.rend()) {
                    // A reverse iterator's base points one element further on, so it is advanced
                    // first: for the last of three toasts, base alone is the end, while this gives
                    // index 2.
                    queue.erase(std::next(it).base());
                }
            }
            // The toast has already left the queue here, so a callback may add a new one. If that
            // comes in at once, the animateInNext below finds it on screen and leaves it alone.
            if (ended->didDismiss) ended->didDismiss();
            ended->removeFromSuperview();
            if (toaster) toaster->animateInNext();
        });
}

void Toaster::dismissToast(const std::string& byName) {
    if (toasts_.empty()) return;
    // Taken before the erase, since afterwards the front may be another toast. With A, B, C queued
    // and A and C sharing the name, B alone remains; A slides out and B follows, while C
    // disappears without a callback.
    auto head = toasts_.front();
    std::erase_if(toasts_, [&byName](const auto& t) { return t->name && *t->name == byName; });
    if (head->name && *head->name == byName) animateOut(head, slideDuration);
}

void Toaster::dismissToasts(Toast::ToastType byType) {
    if (toasts_.empty()) return;
    // Works as dismissToast does: the head is remembered, all matches leave the queue, and only a
    // matching head is animated.
    auto head = toasts_.front();
    std::erase_if(toasts_, [byType](const auto& t) { return t->type == byType; });
    if (head->type == byType) animateOut(head, slideDuration);
}

void Toaster::dismiss(const std::shared_ptr<Toast>& toast) {
    if (toasts_.empty() || !toast) return;
    if (toasts_.front() == toast) {
        // Here the head stays queued until its slide ends, so a LastInList toast added meanwhile
        // waits behind it. A waiting toast is simply removed, below.
        animateOut(toast, slideDuration);
        return;
    }
    std::erase(toasts_, toast);
}

void Toaster::dismissAll() {
    if (toasts_.empty()) return;
    auto head = toasts_.front();
    // Cleared before the slide starts, so that its end finds nothing to show unless a toast was
    // added in the meantime.
    toasts_.clear();
    animateOut(head, slideDuration);
}

void Toaster::toastUITranslationEnded(Toast&) {
    // Marked before the slide-out, so that didDismiss can tell a swipe from a timeout. The mark
    // goes to the head of the queue, not to the toast passed in.
    if (!toasts_.empty()) toasts_.front()->swipedAway = true;
    animateOut(nullptr, slideDuration);
}

}  // namespace orvanta
