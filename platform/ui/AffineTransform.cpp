/*
 * Builds, combines, inverts and applies 2-D transforms held as six numbers, treating points as row
 * vectors, so in a product the left transform acts first. The translatedBy, scaledBy and rotatedBy
 * variants rest on that order, and compose() is the counterpart of the angle and scale getters.
 */
#include "platform/ui/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

AffineTransform AffineTransform::translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

AffineTransform AffineTransform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::rotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

bool AffineTransform::isIdentity() const { return *this == identity(); }

AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
    return {a * n.a + b * n.c,          a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d,          tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

// The new step goes on the left, so it acts before this transform: scale(2, 2).translatedBy(3, 0)
// moves the origin to (6, 0), not (3, 0).
AffineTransform AffineTransform::translatedBy(double x, double y) const {
    return translation(x, y).concatenating(*this);
}

AffineTransform AffineTransform::scaledBy(double sx, double sy) const {
    return scale(sx, sy).concatenating(*this);
}

AffineTransform AffineTransform::rotatedBy(double radians) const {
    return rotation(radians).concatenating(*this);
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // Tests the determinant against a fixed bound, so very small scales count as not invertible
    // too: 1e-7 on both axes gives 1e-14 and returns identity.
    if (std::fabs(det) < 1e-12) {
        return identity();
    }
    const double ia = d / det;
    const double ib = -b / det;
    const double ic = -c / det;
    const double id = a / det;
    // The offset is the old one sent through the inverted linear part and negated, so that (tx,
    // ty) maps back to the origin.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(const Point& p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

Size AffineTransform::apply(const Size& s) const {
    return {a * s.width + c * s.height, b * s.width + d * s.height};
}

Rect AffineTransform::apply(const Rect& r) const {
    const Rect s = r.standardized();
    // Rotation can make any corner the extreme one, so all four are needed: a quarter turn takes x
    // 0..2, y 0..1 to about x -1..0, y 0..2.
    const Point corners[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                              apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

double AffineTransform::rotationAngle() const { return std::atan2(b, a); }
double AffineTransform::scaleX() const { return std::hypot(a, b); }
double AffineTransform::scaleY() const {
    const double sx = scaleX();
    // Dividing the determinant by scaleX() keeps the sign, so a mirror shows up here: scale(2, -3)
    // gives -6 / 2 = -3. A zero x scale would divide by zero, hence the plain length of (c, d).
    return sx == 0.0 ? std::hypot(c, d) : (a * d - b * c) / sx;
}

// Equals scaling, then rotating, then translating, multiplied out; x and y are therefore neither
// scaled nor rotated.
AffineTransform AffineTransform::compose(double sx, double sy, double radians, double x, double y) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {sx * cs, sx * sn, -sy * sn, sy * cs, x, y};
}

}  // namespace platform::ui
