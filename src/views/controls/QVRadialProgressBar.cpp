/*
 * Draws a ring from two shape layers that share one circular path: a full background ring and,
 * above it, an arc whose strokeEnd is the progress. The layers and the label come from resetUI, so
 * make or showLoading has to run before show or setProgress. showLoading starts a pulsing empty
 * ring, show replaces it with a static arc, setProgress moves the arc on and dismiss puts the view
 * away. currentProgress and shouldLoad carry the state between these calls.
 */
#include "views/controls/QVRadialProgressBar.h"

#include "foundation/logging/LogsManager.h"
#include "platform/ui/animation/BasicAnimation.h"
#include "platform/ui/animation/Transaction.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/layers/ShapeLayer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <numbers>

namespace orvanta {

using platform::ui::Rect;
using platform::ui::ShapeLayer;

std::shared_ptr<QVRadialProgressBar> QVRadialProgressBar::make(const Rect& frame) {
    QVLOG_TRACE("initializing the radialProgressBar");
    auto bar = std::make_shared<QVRadialProgressBar>(frame);
    bar->resetUI();
    return bar;
}

// Rounds to whole percents: 0.256 gives "26%", and 0.996 already reads "100%".
std::string QVRadialProgressBar::percentText(double progress) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", progress * 100);
    return text;
}

// Makes new layers and a new label but leaves the old rings in the layer tree, so a caller that
// has drawn before must call removeRings first.
void QVRadialProgressBar::resetUI() {
    shapePath = {};
    progressLayer = ShapeLayer::make();
    backgroundGroundProgressBar = ShapeLayer::make();
    label = platform::ui::Label::make();
    setBackgroundColor(platform::ui::Color::clear());
    // One background view: an earlier one is replaced, not piled up.
    if (backgroundView) backgroundView->removeFromSuperview();
    backgroundView = platform::ui::View::make(Rect(0, 0, frame().size.width, frame().size.height));
    // Half the width makes a circle only when the view is square.
    backgroundView->layer()->setCornerRadius(backgroundView->bounds().size.width / 2);
    backgroundView->setBackgroundColor(platform::ui::Color::clear());
    addSubview(backgroundView);
    // The percentage sits in the middle of the ring, shown once there is one.
    label->setFrame(backgroundView->bounds());
    label->setTextAlignment(platform::ui::TextAlignment::center);
    label->setAlpha(0);
    backgroundView->addSubview(label);
}

void QVRadialProgressBar::styleLabel(double fontSize, const platform::ui::Color& fontColor) {
    // A size of zero or less keeps the font the label already has.
    if (fontSize > 0) label->setFont(platform::ui::Font::systemFont(fontSize));
    label->setTextColor(fontColor);
}

double QVRadialProgressBar::makeRingPath(double strokeWidth) {
    const Rect b = bounds();
    // The stroke is centred on the path, so the radius is cut by half the line width to keep the
    // outer edge inside the view. At width 40 a stroke of 4 gives radius 18 and an outer edge at
    // 20; a stroke of 50 is cut to 20, giving radius 10 and a filled disc. The radius takes midX
    // as half the width, which needs bounds that start at 0.
    const double width = std::min(b.size.width / 2, strokeWidth);
    const platform::ui::Point center{b.midX(), b.midY()};
    const double radius = b.midX() - width / 2;
    // One full turn from the top, so a strokeEnd of 0.25 stops at three o'clock.
    shapePath = platform::ui::BezierPath::arc(center, radius, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true);
    return width;
}

void QVRadialProgressBar::addLayer(double endValue, double lineWidth, const platform::ui::Color& fillColor,
                                   const platform::ui::Color& progressColor,
                                   const platform::ui::Color& backgroundProgressColor) {
    backgroundGroundProgressBar->setPath(shapePath);
    backgroundGroundProgressBar->setStrokeColor(backgroundProgressColor);
    backgroundGroundProgressBar->setFillColor(fillColor);
    backgroundGroundProgressBar->setLineWidth(lineWidth);
    backgroundGroundProgressBar->setStrokeStart(0);
    backgroundGroundProgressBar->setStrokeEnd(1);
    // Added before the progress layer so that the arc is drawn over it.
    layer()->addSublayer(backgroundGroundProgressBar);
    progressLayer->setPath(shapePath);
    progressLayer->setStrokeColor(progressColor);
    progressLayer->setFillColor(platform::ui::Color::clear());
    progressLayer->setLineWidth(lineWidth);
    progressLayer->setStrokeStart(0);
    progressLayer->setStrokeEnd(endValue);
    layer()->addSublayer(progressLayer);
}

void QVRadialProgressBar::removeRings() {
    if (backgroundGroundProgressBar) backgroundGroundProgressBar->removeFromSuperlayer();
    if (progressLayer) progressLayer->removeFromSuperlayer();
}

void QVRadialProgressBar::setVisible() {
    setHidden(false);
    setAlpha(1);
}

void QVRadialProgressBar::showLoading(const platform::ui::Color& fillColor, const platform::ui::Color& progressColor,
                                      const platform::ui::Color& backgroundProgressColor, double strokeWidth, double fontSize,
                                      const platform::ui::Color& fontColor) {
    // The rings of the previous display go first, so that they never pile up.
    removeRings();
    // Comes after removeRings because it overwrites the two layer pointers, and the old rings
    // could then no longer be reached.
    resetUI();
    styleLabel(fontSize, fontColor);
    shouldLoad = true;
    setVisible();
    // Back to zero, or setProgress would refuse the low values of a new transfer.
    currentProgress = 0;
    const double width = makeRingPath(strokeWidth);
    addLayer(0, width, fillColor, progressColor, backgroundProgressColor);
    breath();
}

void QVRadialProgressBar::breath() {
    if (!shouldLoad) return;
    QVLOG_TRACE("Loader breathing");
    auto swell = platform::ui::BasicAnimation::make("transform.scale");
    swell->fromValue = 1.0;
    swell->toValue = 1.15;
    swell->duration = 0.3;
    swell->autoreverses = true;
    // In effect endless: each pulse takes 0.6 seconds, out and back, and goes on until
    // stopAnimating removes it.
    swell->repeatCount = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1;
    swell->isRemovedOnCompletion = false;
    swell->timingFunction = platform::ui::TimingFunction::easeIn();
    // Sits on the view's own layer, so the rings and the label scale together.
    layer()->addAnimation(swell, breathKey);
}

void QVRadialProgressBar::show(double endValue, const platform::ui::Color& fillColor,
                               const platform::ui::Color& progressColor,
                               const platform::ui::Color& backgroundProgressColor, double strokeWidth,
                               std::optional<double>, double fontSize, const platform::ui::Color& fontColor) {
    if (shouldLoad) {
        shouldLoad = false;
        stopAnimating();
        // setProgress also works during loading, so the transfer may already have reached 1;
        // nothing is drawn anew then.
        if (currentProgress >= 1) return;
    }
    setVisible();
    currentProgress = endValue;
    // Reads the bounds afresh, so a view resized since the last display gets a fitting ring.
    const double width = makeRingPath(strokeWidth);
    removeRings();
    addLayer(endValue, width, fillColor, progressColor, backgroundProgressColor);
    styleLabel(fontSize, fontColor);
    label->setText(percentText(endValue));
    // The fade holds this label itself, so a later resetUI that replaces the member does not
    // affect it.
    auto text = label;
    platform::ui::ViewAnimation::animate(fadeDuration, [text] { text->setAlpha(1); });
}

// Equal, lower and NaN values fail the comparison. A value that comes while isAnimating is set is
// dropped, not queued; the next accepted one starts from the last accepted value.
void QVRadialProgressBar::setProgress(double progress) {
    // Forward only.
    if (!(progress > currentProgress) || isAnimating) return;
    isAnimating = true;
    platform::ui::Transaction::begin();
    auto step = platform::ui::BasicAnimation::make("strokeEnd");
    step->fromValue = currentProgress;
    step->toValue = progress;
    step->duration = stepDuration;
    // The layer's own strokeEnd is not changed here, so the finished animation must stay in place
    // to hold the arc at its new end.
    step->fillMode = platform::ui::FillMode::forwards;
    step->isRemovedOnCompletion = false;
    step->timingFunction = platform::ui::TimingFunction::linear();
    progressLayer->addAnimation(step, stepKey);
    currentProgress = progress;
    label->setText(percentText(progress));
    label->setAlpha(1);
    // shared_from_this needs a bar owned by a shared_ptr, as make returns it. The weak pointer
    // keeps the block from prolonging the bar's life.
    std::weak_ptr<QVRadialProgressBar> weak = std::static_pointer_cast<QVRadialProgressBar>(shared_from_this());
    platform::ui::Transaction::setCompletionBlock([weak] {
        if (auto self = weak.lock()) self->isAnimating = false;
    });
    platform::ui::Transaction::commit();
}

// Clears the view's own layer, where breath put its pulse; the steps of setProgress sit on
// progressLayer.
void QVRadialProgressBar::stopAnimating() { layer()->removeAllAnimations(); }

void QVRadialProgressBar::dismiss(bool animated) {
    shouldLoad = false;
    stopAnimating();
    setUnvisible(animated);
}

void QVRadialProgressBar::setUnvisible(bool animated) {
    // Without animation the whole state is reset before the call returns.
    if (!animated) {
        setAlpha(0);
        setHidden(true);
        currentProgress = 0;
        shouldLoad = false;
        return;
    }
    std::weak_ptr<QVRadialProgressBar> weak = std::static_pointer_cast<QVRadialProgressBar>(shared_from_this());
    platform::ui::ViewAnimation::animate(
        fadeDuration,
        [weak] {
            if (auto self = weak.lock()) self->setAlpha(0);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Hiding waits for the end of the fade, since a hidden view would vanish at once.
            self->setHidden(true);
            self->currentProgress = 0;
            self->shouldLoad = false;
        });
}

}  // namespace orvanta
