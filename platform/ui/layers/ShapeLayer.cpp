/*
 * Makes the shape properties reachable by animations and records the path's fill and stroke. A key
 * path write goes through setValue to the matching setter, which hands the assignment to change()
 * under that same key; value() reads it back by the same name. The strings in the setters, value()
 * and setValue() therefore have to agree.
 */
#include "platform/ui/layers/ShapeLayer.h"

#include <algorithm>

namespace platform::ui {

void ShapeLayer::setFillColor(const std::optional<Color>& color) {
    // An equal value returns before change(), so that it cannot start an animation that goes
    // nowhere.
    if (color == fillColor_) return;
    change("fillColor", [&] { fillColor_ = color; });
}

void ShapeLayer::setStrokeColor(const std::optional<Color>& color) {
    if (color == strokeColor_) return;
    change("strokeColor", [&] { strokeColor_ = color; });
}

void ShapeLayer::setLineWidth(double width) {
    if (width == lineWidth_) return;
    change("lineWidth", [&] { lineWidth_ = width; });
}

void ShapeLayer::setStrokeStart(double value) {
    // Clamping comes before the comparison, so setting -0.5 on a layer already at 0 counts as no
    // change.
    value = std::clamp(value, 0.0, 1.0);
    if (value == strokeStart_) return;
    change("strokeStart", [&] { strokeStart_ = value; });
}

void ShapeLayer::setStrokeEnd(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == strokeEnd_) return;
    change("strokeEnd", [&] { strokeEnd_ = value; });
}

LayerValue ShapeLayer::value(const std::string& k) const {
    if (k == "strokeStart") return strokeStart_;
    if (k == "strokeEnd") return strokeEnd_;
    if (k == "lineWidth") return lineWidth_;
    if (k == "lineDashPhase") return lineDashPhase;
    // An unset colour is reported as clear, so interpolate() gets two colours to fade between
    // instead of two kinds, which would jump at the end.
    if (k == "fillColor") return fillColor_.value_or(Color::clear());
    if (k == "strokeColor") return strokeColor_.value_or(Color::clear());
    return Layer::value(k);
}

bool ShapeLayer::setValue(const std::string& k, const LayerValue& v) {
    const double* d = std::get_if<double>(&v);
    const Color* c = std::get_if<Color>(&v);
    // A known key with the wrong kind of value matches none of these lines and is passed on to
    // Layer.
    if (k == "strokeStart" && d) { setStrokeStart(*d); return true; }
    if (k == "strokeEnd" && d) { setStrokeEnd(*d); return true; }
    if (k == "lineWidth" && d) { setLineWidth(*d); return true; }
    if (k == "lineDashPhase" && d) { lineDashPhase = *d; return true; }
    if (k == "fillColor" && c) { setFillColor(*c); return true; }
    if (k == "strokeColor" && c) { setStrokeColor(*c); return true; }
    return Layer::setValue(k, v);
}

void ShapeLayer::draw(GraphicsContext& context) {
    if (!path_) return;
    if (fillColor_ && !fillColor_->isClear()) {
        context.addPath(*path_);
        context.setFillColor(*fillColor_);
        context.fillPath(fillRuleEvenOdd);
    }
    // Equal strokeStart and strokeEnd, say both 0.4, leave an empty stretch, and nothing is
    // stroked.
    if (strokeColor_ && lineWidth_ > 0 && strokeEnd_ > strokeStart_) {
        context.addPath(*path_);
        context.setStrokeColor(*strokeColor_);
        context.setLineWidth(lineWidth_);
        context.strokePath();
    }
}

std::shared_ptr<Layer> ShapeLayer::makeDetachedCopy() const {
    auto copy = std::make_shared<ShapeLayer>();
    copyPropertiesTo(*copy);
    // Fields are written directly, not by setters, so the copy does not run change(). A property
    // added to the class must be added here too, or presentation() would show its default.
    copy->path_ = path_;
    copy->fillColor_ = fillColor_;
    copy->strokeColor_ = strokeColor_;
    copy->lineWidth_ = lineWidth_;
    copy->strokeStart_ = strokeStart_;
    copy->strokeEnd_ = strokeEnd_;
    copy->lineCap = lineCap;
    copy->lineJoin = lineJoin;
    copy->fillRuleEvenOdd = fillRuleEvenOdd;
    copy->lineDashPattern = lineDashPattern;
    copy->lineDashPhase = lineDashPhase;
    return copy;
}

}  // namespace platform::ui
