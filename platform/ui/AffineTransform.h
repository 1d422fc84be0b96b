#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

// A 2-D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y);
    static AffineTransform scale(double sx, double sy);
    static AffineTransform rotation(double radians);

    bool isIdentity() const;
    // This transform followed by `next`.
    AffineTransform concatenating(const AffineTransform& next) const;
    AffineTransform translatedBy(double x, double y) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotatedBy(double radians) const;
    AffineTransform inverted() const;  // identity when not invertible

    Point apply(const Point& p) const;
    Size apply(const Size& s) const;  // linear part only
    Rect apply(const Rect& r) const;  // bounding box of the transformed corners

    // Decomposition of a transform without skew.
    double rotationAngle() const;
    double scaleX() const;
    double scaleY() const;
    static AffineTransform compose(double sx, double sy, double radians, double x, double y);

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace platform::ui
