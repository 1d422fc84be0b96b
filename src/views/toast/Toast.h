#pragma once

#include "platform/foundation/Date.h"
#include "views/controls/ContentSizeObserver.h"
#include "platform/ui/Color.h"
#include "platform/ui/text/Utf16.h"
#include "platform/ui/views/View.h"
#include "views/toast/ToastDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class GestureRecognizer;
class Label;
class PanGestureRecognizer;
class TapGestureRecognizer;
}  // namespace platform::ui

namespace orvanta {

// A banner with one text on a coloured background, shown by a toaster. It can be tapped
// (didTap runs) and dragged (it follows the finger; the drag's end tells the delegate).
class Toast : public platform::ui::View {
public:
    enum class ToastType { ttrToast = 0, offhoursToast = 1, offlineToast = 2, inappNotificationToast = 3, genericToast = 4 };
    enum class ToastState { Created = 0, AnimatedIn = 1, AnimatedOut = 2, Dead = 3 };
    enum class ToastPriority { Now, LastInList, NowOrNever };
    using Callback = std::function<void()>;

    static std::optional<ToastType> typeFromRaw(int raw);
    static std::optional<ToastState> stateFromRaw(int raw);

    using View::View;

    std::weak_ptr<ToastDelegate> toastDelegate;
    std::shared_ptr<platform::ui::Label> label;
    std::shared_ptr<platform::ui::View> backgroundView;
    std::shared_ptr<platform::ui::LayoutConstraint> labelHeightConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> topConstraint;
    std::weak_ptr<platform::ui::TapGestureRecognizer> tapGestureRecognizer;
    std::weak_ptr<platform::ui::PanGestureRecognizer> panGestureRecognizer;
    std::optional<std::string> name;
    Callback didShow;
    Callback didDismiss;
    Callback didTap;
    ToastType type = ToastType::genericToast;
    const std::optional<std::string>& toastText() const { return toastText_; }
    void setToastText(std::optional<std::string> text);
    std::optional<double> duration;
    std::optional<platform::foundation::Date> expiry;
    ToastPriority priority = ToastPriority::NowOrNever;
    ToastState state = ToastState::Created;
    double lastTranslateValue = 0;
    // Set by the toaster when a pan took the banner away: the person dismissed it.
    bool swipedAway = false;

    void setup(std::optional<std::string> name, ToastType type, const std::string& text, ToastPriority priority,
               std::optional<platform::foundation::Date> expiry, std::optional<double> duration,
               const platform::ui::Color& backgroundColor, const platform::ui::Color& textColor, double alpha,
               std::optional<double> minHeight, std::optional<platform::ui::TextRange> underlineRange);
    void setColorScheme(const platform::ui::Color& backgroundColor, const platform::ui::Color& textColor, double alpha);
    virtual void underline(std::optional<platform::ui::TextRange> range);
    // Shows a new text, plain, and fits the label's height to it.
    void changeText(const std::string& text);
    virtual void setFontForContentSizeChange();
    void didTapGesture();
    void handlePan(platform::ui::PanGestureRecognizer& recognizer);
    std::string description() const;

    void awakeFromNib() override;
    void layoutSubviews() override;
    // As tall as its text wrapped at the width, with its padding: a banner on a small screen
    // takes the rows its text needs, no more.
    platform::ui::Size sizeThatFits(const platform::ui::Size& size) const override;

private:
    void fitLabelHeight(double minimum);

    std::optional<std::string> toastText_;
    // The smallest label height asked for at setup, kept for later texts.
    double minimumLabelHeight_ = 0;
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
