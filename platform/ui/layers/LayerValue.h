#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <string>
#include <variant>

namespace platform::ui {

// A value of an animatable layer property, as animations carry it.
using LayerValue = std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform>;

// Linear interpolation from `from` to `to` at progress p (0..1, may overshoot for
// springs); values of different kinds jump to `to` at p >= 1.
LayerValue interpolate(const LayerValue& from, const LayerValue& to, double p);
// from + by, for animations given a `by` value.
LayerValue addValues(const LayerValue& from, const LayerValue& by);
bool hasValue(const LayerValue& v);
std::string describe(const LayerValue& v);

}  // namespace platform::ui
