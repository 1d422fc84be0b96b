/*
 * Declares a layer whose drawing comes from a path rather than from a delegate's code. Properties
 * with a private field and an out-of-line setter change through Layer's change() and can animate,
 * while the path and the public fields are assigned at once.
 */
#pragma once

#include "platform/ui/BezierPath.h"
#include "platform/ui/layers/Layer.h"

#include <optional>
#include <vector>

namespace platform::ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// A layer that fills and strokes a path, with the part of the stroke drawn set by
// strokeStart and strokeEnd (fractions of the path's length).
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

    const std::optional<BezierPath>& path() const { return path_; }
    // Replaces the path without change(): LayerValue has no path kind to interpolate. With
    // nullopt, draw() records nothing.
    void setPath(std::optional<BezierPath> path) { path_ = std::move(path); }
    const std::optional<Color>& fillColor() const { return fillColor_; }
    void setFillColor(const std::optional<Color>& color);
    const std::optional<Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(const std::optional<Color>& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double value);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double value);
    // Written directly by callers, with no change() and no check of the value.
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    bool fillRuleEvenOdd = false;
    std::vector<double> lineDashPattern;
    double lineDashPhase = 0.0;

    LayerValue value(const std::string& keyPath) const override;
    bool setValue(const std::string& keyPath, const LayerValue& value) override;
    void draw(GraphicsContext& context) override;

protected:
    // Has to build a ShapeLayer, not a plain Layer, so that the shape key paths also work on the
    // copy.
    std::shared_ptr<Layer> makeDetachedCopy() const override;

private:
    std::optional<BezierPath> path_;
    // With these defaults a new layer that is given a path is filled black and not stroked until a
    // stroke colour is set.
    std::optional<Color> fillColor_ = Color::black();
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1.0;
    // The setters keep both fractions within 0 to 1 but do not order them; draw() skips the stroke
    // unless the end is greater than the start.
    double strokeStart_ = 0.0;
    double strokeEnd_ = 1.0;
};

}  // namespace platform::ui
