/*
 * Lays out a banner's text and background, and moves them with the finger during a drag. The
 * label's height constraint is the shared state: setup, text changes and drags write it, while
 * layout and measuring treat it as a lower limit beneath the text's own height. The views and
 * constraints must be in place before setup, colour or text-fitting calls, which use them
 * unchecked. When a drag ends, the banner settles first and then tells its delegate, which decides
 * what happens to it.
 */
#include "views/toast/Toast.h"

#include "foundation/uikit/FontAdditions.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "platform/ui/views/TapGestureRecognizer.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::ViewAnimation;

namespace {
// Paddings of the content inside the banner (the look is free). Above and below, half a line: on
// a small screen the banner takes its text's lines and little more.
constexpr double padding = 8;
constexpr double paddingY = 5;
}  // namespace

std::optional<Toast::ToastType> Toast::typeFromRaw(int raw) {
    // The cast alone would accept a number without an enumerator, so the limits here and in
    // stateFromRaw must move with the enums.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ToastType>(raw);
}

std::optional<Toast::ToastState> Toast::stateFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ToastState>(raw);
}


void Toast::awakeFromNib() {
    View::awakeFromNib();
    // The observer is a member of the toast, so a strong capture in its callback could keep the
    // toast alive through itself. shared_from_this also requires that a shared_ptr already owns
    // the toast.
    std::weak_ptr<Toast> weak = std::static_pointer_cast<Toast>(shared_from_this());
    contentSizeObserver_.observe([weak] {
            if (auto self = weak.lock()) self->setFontForContentSizeChange();
    });
}

void Toast::layoutSubviews() {
    // A toast made without its nib has none of these parts and is left as it is.
    if (!label || !backgroundView || !labelHeightConstraint || !topConstraint) return;
    const Rect b = bounds();
    backgroundView->setFrame(Rect(0, 0, b.size.width, b.size.height));
    // A banner narrower than both paddings gets a width of 0, not a negative one. The height of
    // 1e6 below stands for no limit, so only the width wraps the text.
    const double width = std::max(0.0, b.size.width - 2 * padding);
    // The label is never shorter than its text; the constraint may make it taller.
    const double fitting = label->sizeThatFits({width, 1e6}).height;
    const double height = std::max(labelHeightConstraint->constant(), fitting);
    label->setFrame(Rect(padding, paddingY + topConstraint->constant(), width, height));
}

platform::ui::Size Toast::sizeThatFits(const platform::ui::Size& size) const {
    const double width = size.width > 0 ? size.width : bounds().size.width;
    if (!label || !labelHeightConstraint) return {width, bounds().size.height};
    const double fitting = label->sizeThatFits({std::max(0.0, width - 2 * padding), 1e6}).height;
    // With a constraint of 20 and a text of 31 the banner is 2 * 5 + 31 = 41 high. The top
    // constraint is left out, so dragging upwards shifts the text without changing this height.
    return {width, 2 * paddingY + std::max(labelHeightConstraint->constant(), fitting)};
}

void Toast::setToastText(std::optional<std::string> text) {
    toastText_ = std::move(text);
    if (label) label->setText(toastText_);
}

void Toast::setup(std::optional<std::string> newName, ToastType newType, const std::string& text,
                  ToastPriority newPriority, std::optional<platform::foundation::Date> newExpiry,
                  std::optional<double> newDuration, const platform::ui::Color& backgroundColor,
                  const platform::ui::Color& textColor, double alpha, std::optional<double> minHeight,
                  std::optional<platform::ui::TextRange> underlineRange) {
    name = std::move(newName);
    type = newType;
    setToastText(text);
    // The text must be set first: underline checks its range against the stored text and replaces
    // the label's plain text with a styled one.
    underline(underlineRange);
    expiry = newExpiry;
    priority = newPriority;
    state = ToastState::Created;
    // Without a new duration the field keeps the value it had.
    if (newDuration) duration = newDuration;
    setColorScheme(backgroundColor, textColor, alpha);
    layoutIfNeeded();
    // Layout has just given the label its real height, so the constraint can take it over: a
    // minimum of 20 and a label of 34 give 34. The minimum is stored apart from the result, for
    // changeText to start from.
    minimumLabelHeight_ = minHeight.value_or(labelHeightConstraint->constant());
    labelHeightConstraint->setConstant(std::max(minimumLabelHeight_, label->frame().size.height));
    if (auto tap = tapGestureRecognizer.lock()) tap->cancelsTouchesInView = false;
    setFontForContentSizeChange();
}

void Toast::setColorScheme(const platform::ui::Color& backgroundColor, const platform::ui::Color& textColor,
                           double alpha) {
    backgroundView->setBackgroundColor(backgroundColor);
    backgroundView->setAlpha(alpha);
    label->setTextColor(textColor);
}

void Toast::underline(std::optional<platform::ui::TextRange> range) {
    if (!toastText_ || !range) return;
    // A range that was not found or runs past the text underlines nothing.
    if (range->isNotFound() || range->end() > platform::ui::utf16::length(*toastText_)) return;
    platform::ui::AttributedString text(*toastText_);
    platform::ui::TextAttributes underlined;
    underlined.underlineStyle = 1;
    text.addAttributes(underlined, *range);
    label->setAttributedText(text);
}

void Toast::changeText(const std::string& text) {
    setToastText(text);
    // Starting from the stored minimum lets the label shrink again: after a text of 48, a new one
    // of 16 with a minimum of 20 gives 20. Starting from the constraint would keep it at 48.
    fitLabelHeight(minimumLabelHeight_);
}

void Toast::fitLabelHeight(double minimum) {
    const double width = std::max(0.0, bounds().size.width - 2 * padding);
    labelHeightConstraint->setConstant(std::max(minimum, label->sizeThatFits({width, 1e6}).height));
    setNeedsLayout();
    layoutIfNeeded();
}

void Toast::setFontForContentSizeChange() {
    if (label) {
        label->setFont(
            FontAdditions::qvPreferredFont(platform::ui::TextStyle::caption1, QVPreferredFontType::nonConversationFeed));
    }
}

void Toast::didTapGesture() {
    if (didTap) didTap();
}

void Toast::handlePan(platform::ui::PanGestureRecognizer& recognizer) {
    using State = platform::ui::GestureRecognizer::State;
    const double translation = recognizer.translation(this).y;
    std::weak_ptr<Toast> weak = std::static_pointer_cast<Toast>(shared_from_this());
    switch (recognizer.state()) {
        case State::changed: {
            // The translation counts from the start of the drag, so only the difference from the
            // last call is applied; adding the whole value each time would make the banner run
            // ahead of the finger.
            const double step = translation - lastTranslateValue;
            ViewAnimation::animate(
                0.01, 0.0,
                platform::ui::AnimationOptionBeginFromCurrentState | platform::ui::AnimationOptionCurveEaseInOut,
                [this, translation, step] {
                    if (translation > 0) {
                        // Downwards the label stretches at half the finger's speed: from 10 to 16
                        // the step is 6 and the height grows by 3. Upwards, below, the text
                        // follows the full step.
                        labelHeightConstraint->setConstant(labelHeightConstraint->constant() + step / 2);
                    } else {
                        topConstraint->setConstant(topConstraint->constant() + step);
                    }
                    layoutIfNeeded();
                });
            break;
        }
        case State::ended:
        case State::cancelled:
        case State::failed:
            ViewAnimation::animate(
                0.1, 0.0, platform::ui::AnimationOptionBeginFromCurrentState | platform::ui::AnimationOptionCurveEaseIn,
                [this] {
                    // Zero does not hide the label: layout takes the larger of constraint and text
                    // height, so a stretched banner springs back to its text.
                    labelHeightConstraint->setConstant(0);
                    layoutIfNeeded();
                },
                [weak](bool) {
                    // The toast may be gone when the animation ends, and the delegate is weak too;
                    // if either is missing nobody is told.
                    auto self = weak.lock();
                    if (!self) return;
                    if (auto d = self->toastDelegate.lock()) d->toastUITranslationEnded(*self);
                });
            break;
        case State::possible:
        case State::began:
            break;
    }
    // Stored in every state, so the first call of a new drag replaces the last value of the one
    // before.
    lastTranslateValue = translation;
}

std::string Toast::description() const {
    const auto text = label ? label->text() : std::nullopt;
    if (!text || text->empty()) return "(empty toast)";
    return *text;
}

}  // namespace orvanta
