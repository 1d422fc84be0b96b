/*
 * Computes with points, sizes, insets and rectangles and formats them for dumps. A Rect may hold a
 * negative size; the edge accessors sort that out, and the operations that combine or inset
 * rectangles go through them or through standardized. Only offsetBy and debugDescription use the
 * raw origin and size.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

namespace {

std::string number(double v) {
    char buffer[32];
    // Whole numbers print without decimals and others with two: 3 gives "3" and 2.5 gives "2.50".
    // From 1e12 on, whole numbers take the two-decimal form as well.
    if (v == std::floor(v) && std::fabs(v) < 1e12) {
        std::snprintf(buffer, sizeof buffer, "%.0f", v);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
    }
    return buffer;
}

}  // namespace

double Point::distanceTo(const Point& other) const {
    return std::hypot(other.x - x, other.y - y);
}

std::string Point::debugDescription() const {
    return "(" + number(x) + ", " + number(y) + ")";
}

Size Size::aspectFit(const Size& bounds) const {
    // An empty size has no aspect ratio, and the check also keeps the divisions below from
    // dividing by zero.
    if (width <= 0.0 || height <= 0.0) {
        return {};
    }
    // The smaller ratio decides, so neither side sticks out: 200x100 in 100x100 has ratios 0.5 and
    // 1 and gives 100x50. aspectFill takes the larger and gives 200x100.
    const double factor = std::min(bounds.width / width, bounds.height / height);
    return {width * factor, height * factor};
}

Size Size::aspectFill(const Size& bounds) const {
    if (width <= 0.0 || height <= 0.0) {
        return {};
    }
    const double factor = std::max(bounds.width / width, bounds.height / height);
    return {width * factor, height * factor};
}

std::string Size::debugDescription() const {
    return number(width) + "x" + number(height);
}

std::string EdgeInsets::debugDescription() const {
    return "{" + number(top) + ", " + number(left) + ", " + number(bottom) + ", " + number(right) +
           "}";
}

// With origin 10 and width -4 the edges are 6 and 10, whichever side the origin is on.
double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

Rect Rect::standardized() const { return {minX(), minY(), width(), height()}; }

bool Rect::contains(const Point& p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    // An empty rectangle counts as contained nowhere. The far edges are inclusive here, unlike in
    // the point test, so a non-empty rectangle contains itself.
    return !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
           r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
    const double x0 = std::max(minX(), r.minX());
    const double y0 = std::max(minY(), r.minY());
    const double x1 = std::min(maxX(), r.maxX());
    const double y1 = std::min(maxY(), r.maxY());
    // Rectangles that merely share an edge have x1 equal to x0 and count as not meeting, which
    // intersects relies on.
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
    // An empty operand is left out, whatever its origin, so a union can be accumulated starting
    // from zero() without drawing in the point (0, 0).
    if (isEmpty()) {
        return r.standardized();
    }
    if (r.isEmpty()) {
        return standardized();
    }
    const double x0 = std::min(minX(), r.minX());
    const double y0 = std::min(minY(), r.minY());
    const double x1 = std::max(maxX(), r.maxX());
    const double y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::insetBy(double dx, double dy) const {
    const Rect s = standardized();
    // Negative amounts grow the rectangle. Too large an inset stops at zero size while the origin
    // still moves by the full amount: a width of 10 inset by 8 gives width 0, with x moved by 8.
    const double w = std::max(0.0, s.size.width - 2.0 * dx);
    const double h = std::max(0.0, s.size.height - 2.0 * dy);
    return {s.origin.x + dx, s.origin.y + dy, w, h};
}

Rect Rect::inset(const EdgeInsets& insets) const {
    const Rect s = standardized();
    const double w = std::max(0.0, s.size.width - insets.horizontal());
    const double h = std::max(0.0, s.size.height - insets.vertical());
    return {s.origin.x + insets.left, s.origin.y + insets.top, w, h};
}

Rect Rect::offsetBy(double dx, double dy) const {
    // Keeps the sign of the size, so a rectangle that is not standardized stays that way.
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

std::string Rect::debugDescription() const {
    return "(" + number(origin.x) + " " + number(origin.y) + "; " + number(size.width) + " " +
           number(size.height) + ")";
}

}  // namespace platform::ui
