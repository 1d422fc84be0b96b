#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/Color.h"
#include "platform/ui/text/Utf16.h"
#include "platform/ui/views/View.h"
#include "views/toast/Toast.h"
#include "views/toast/ToastDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class ViewController;
}

namespace orvanta {

// A queue of banners for one container view controller, shown one at a time: each slides
// down from above the container's top edge and back up. The head of the queue is the toast
// on screen (or the next to show).
class Toaster : public platform::ui::View, public ToastDelegate {
public:
    using ContainerResolver = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    static constexpr double slideDuration = 0.3;
    static constexpr double voiceOverMinimumDuration = 60.0;

    explicit Toaster(const std::shared_ptr<platform::ui::ViewController>& containerViewController);
    // A container looked up at each banner (an owner whose screen changes over time).
    explicit Toaster(ContainerResolver resolver);

    std::weak_ptr<platform::ui::ViewController> containerViewController;
    const std::vector<std::shared_ptr<Toast>>& toasts() const { return toasts_; }

    std::shared_ptr<Toast> createToast(std::optional<std::string> name, Toast::ToastType type, const std::string& text,
                                       Toast::ToastPriority priority, std::optional<platform::foundation::Date> expiry,
                                       std::optional<double> duration, const platform::ui::Color& backgroundColor,
                                       const platform::ui::Color& textColor, double alpha,
                                       std::optional<double> minHeight,
                                       std::optional<platform::ui::TextRange> underlineRange);
    void add(const std::shared_ptr<Toast>& toast);
    void dismissToast(const std::string& byName);
    void dismissToasts(Toast::ToastType byType);
    void dismiss(const std::shared_ptr<Toast>& toast);
    void dismissAll();
    void toastUITranslationEnded(Toast& toast) override;

private:
    void handleQueueWithNewToast(const std::shared_ptr<Toast>& toast);
    void animateInNext();
    void animateOut(std::shared_ptr<Toast> toast, double duration);
    void startDisplayTimer(const std::shared_ptr<Toast>& toast);
    std::shared_ptr<platform::ui::ViewController> container();
    std::weak_ptr<Toaster> weakSelf();

    std::vector<std::shared_ptr<Toast>> toasts_;
    ContainerResolver resolver_;
    // Counts slide-ins: a display timer acts only for the showing that started it.
    std::uint64_t showing_ = 0;
};

}  // namespace orvanta
