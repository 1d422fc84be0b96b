#pragma once

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/views/View.h"

#include <memory>
#include <optional>

namespace platform::ui {
class Label;
class ShapeLayer;
}  // namespace platform::ui

namespace orvanta {

// The circular transfer indicator over a photo: an empty ring that breathes while a
// transfer is prepared, then an arc that grows clockwise from twelve o'clock, only ever
// forward, and a fade when the transfer ends.
class QVRadialProgressBar : public platform::ui::View {
public:
    static constexpr const char* breathKey = "scaleSmallAnimation";
    static constexpr const char* stepKey = "drawCircleAnimation";
    static constexpr double stepDuration = 0.2;
    static constexpr double fadeDuration = 0.3;

    // Made as from its nib.
    static std::shared_ptr<QVRadialProgressBar> make(const platform::ui::Rect& frame);
    using View::View;

    platform::ui::BezierPath shapePath;
    std::shared_ptr<platform::ui::ShapeLayer> backgroundGroundProgressBar;
    std::shared_ptr<platform::ui::ShapeLayer> progressLayer;
    std::shared_ptr<platform::ui::View> backgroundView;
    std::shared_ptr<platform::ui::Label> label;
    double currentProgress = 0;
    bool shouldLoad = false;
    bool isAnimating = false;

    void showLoading(const platform::ui::Color& fillColor, const platform::ui::Color& progressColor,
                     const platform::ui::Color& backgroundProgressColor, double strokeWidth, double fontSize,
                     const platform::ui::Color& fontColor);
    void show(double endValue, const platform::ui::Color& fillColor, const platform::ui::Color& progressColor,
              const platform::ui::Color& backgroundProgressColor, double strokeWidth, std::optional<double> delay,
              double fontSize, const platform::ui::Color& fontColor);
    void setProgress(double progress);
    void stopAnimating();
    void dismiss(bool animated);

    // The percentage text of a progress in 0...1.
    static std::string percentText(double progress);

private:
    void resetUI();
    void styleLabel(double fontSize, const platform::ui::Color& fontColor);
    // The ring's line width for the stroke asked, with shapePath set to the full circle.
    double makeRingPath(double strokeWidth);
    void addLayer(double endValue, double lineWidth, const platform::ui::Color& fillColor,
                  const platform::ui::Color& progressColor, const platform::ui::Color& backgroundProgressColor);
    void removeRings();
    void breath();
    void setVisible();
    void setUnvisible(bool animated);
};

}  // namespace orvanta
