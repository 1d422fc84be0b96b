/*
 * Builds a path as a list of elements and answers geometric questions by turning that list into
 * polygons. The building calls append elements and keep two points in step: the current point,
 * where the next segment starts, and the start of the subpath, to which close returns. Arcs are
 * stored by centre and angles, so sweep is worked out again wherever points along an arc are
 * needed. Both bounds and contains work on the output of flattened, so they are as exact as its
 * sampling.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::ui {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kCurveSteps = 16;

Point arcPoint(Point c, double r, double angle) {
    return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// Sine and cosine leave rounding errors, so an arc start that should meet the current point rarely
// matches it bit for bit. The tolerance keeps addArc from inserting tiny joining lines.
bool samePoint(Point a, Point b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; }

}  // namespace

// Brings the angle difference to the sign of the direction by adding or taking off full turns.
// Clockwise from 3π/2 to 0 starts as -3π/2 and becomes π/2. A difference of a full turn or more in
// the drawing direction is cut to exactly one turn, and equal angles give 0.
double BezierPath::sweep(double startAngle, double endAngle, bool clockwise) {
    double s = endAngle - startAngle;
    if (clockwise) {
        if (s >= kTwoPi) return kTwoPi;
        while (s < 0) s += kTwoPi;
    } else {
        if (s <= -kTwoPi) return -kTwoPi;
        while (s > 0) s -= kTwoPi;
    }
    return s;
}

BezierPath BezierPath::rect(const Rect& r) {
    // A negative width or height would reverse the order of the corners, and with it the sign of
    // the winding that contains adds up.
    const Rect s = r.standardized();
    BezierPath p;
    p.moveTo({s.minX(), s.minY()});
    p.addLineTo({s.maxX(), s.minY()});
    p.addLineTo({s.maxX(), s.maxY()});
    p.addLineTo({s.minX(), s.maxY()});
    p.close();
    return p;
}

BezierPath BezierPath::ovalIn(const Rect& r) {
    const Rect s = r.standardized();
    BezierPath p;
    // Four cubic quarters, the usual approximation of an ellipse.
    constexpr double k = 0.5522847498;
    const double rx = s.width() / 2, ry = s.height() / 2;
    const double cx = s.midX(), cy = s.midY();
    // Starts at the rightmost point and goes through the bottom, left and top, the same turning
    // direction as rect. Each control point lies on the tangent at k times the radius: for a 100
    // by 100 box at the origin, the first one is about (100, 77.6).
    p.moveTo({cx + rx, cy});
    p.addCurveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    p.addCurveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    p.addCurveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    p.addCurveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    p.close();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double cornerRadius) {
    return roundedRect(r, RectCornerAll, {cornerRadius, cornerRadius});
}

BezierPath BezierPath::roundedRect(const Rect& r, unsigned corners, Size cornerRadii) {
    const Rect s = r.standardized();
    // Radii never exceed half the side they sit on.
    const double limit = std::min(s.width(), s.height()) / 2.0;
    // Corners are circular, so the smaller of the two radii serves for both axes. In a 100 by 40
    // rectangle a radius of 30 is cut to 20, which lets two arcs share the short side without
    // overlapping.
    const double rad = std::clamp(std::min(cornerRadii.width, cornerRadii.height), 0.0, limit);
    auto radius = [&](unsigned corner) { return (corners & corner) ? rad : 0.0; };
    const double tl = radius(RectCornerTopLeft), tr = radius(RectCornerTopRight);
    const double bl = radius(RectCornerBottomLeft), br = radius(RectCornerBottomRight);
    constexpr double pi = std::numbers::pi;
    BezierPath p;
    p.moveTo({s.minX() + tl, s.minY()});
    p.addLineTo({s.maxX() - tr, s.minY()});
    // With y growing downwards, -π/2 points to the top and 0 to the right. The line before ends
    // where the arc begins, so addArc adds no joining line. A square corner skips the arc, as the
    // lines already meet there.
    if (tr > 0) p.addArc({s.maxX() - tr, s.minY() + tr}, tr, -pi / 2, 0, true);
    p.addLineTo({s.maxX(), s.maxY() - br});
    if (br > 0) p.addArc({s.maxX() - br, s.maxY() - br}, br, 0, pi / 2, true);
    p.addLineTo({s.minX() + bl, s.maxY()});
    if (bl > 0) p.addArc({s.minX() + bl, s.maxY() - bl}, bl, pi / 2, pi, true);
    p.addLineTo({s.minX(), s.minY() + tl});
    if (tl > 0) p.addArc({s.minX() + tl, s.minY() + tl}, tl, pi, 3 * pi / 2, true);
    p.close();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle,
                           bool clockwise) {
    BezierPath p;
    p.addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({ElementType::moveTo, p});
    current_ = p;
    subpathStart_ = p;
}

void BezierPath::addLineTo(Point p) {
    if (elements_.empty()) {
        // Drawing into an empty path first records a moveTo, so the list never begins with a
        // segment that lacks a start. In a new path that point is (0, 0).
        moveTo(current_);
    }
    elements_.push_back({ElementType::lineTo, p});
    current_ = p;
}

void BezierPath::addQuadCurveTo(Point end, Point control) {
    if (elements_.empty()) {
        moveTo(current_);
    }
    Element e{ElementType::quadCurveTo, end};
    e.control1 = control;
    elements_.push_back(e);
    current_ = end;
}

void BezierPath::addCurveTo(Point end, Point control1, Point control2) {
    if (elements_.empty()) {
        moveTo(current_);
    }
    Element e{ElementType::curveTo, end};
    e.control1 = control1;
    e.control2 = control2;
    elements_.push_back(e);
    current_ = end;
}

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle,
                        bool clockwise) {
    const Point start = arcPoint(center, radius, startAngle);
    // After a close the arc opens a subpath of its own instead of being joined by a line to the
    // point where the closed one began.
    if (elements_.empty() || elements_.back().type == ElementType::close) {
        moveTo(start);
    } else if (!samePoint(start, current_)) {
        addLineTo(start);
    }
    const double s = sweep(startAngle, endAngle, clockwise);
    // The end point comes from the sweep, not from endAngle, so it agrees with what flattened
    // draws when the sweep was cut to one turn. The angles themselves are stored as given.
    Element e{ElementType::arc, arcPoint(center, radius, startAngle + s)};
    e.center = center;
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements_.push_back(e);
    current_ = e.point;
}

void BezierPath::close() {
    if (elements_.empty()) return;
    // The element carries the subpath's start so that flattened can resume there if a segment
    // follows without a moveTo.
    elements_.push_back({ElementType::close, subpathStart_});
    current_ = subpathStart_;
}

void BezierPath::append(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    current_ = other.current_;
    subpathStart_ = other.subpathStart_;
}

void BezierPath::apply(const AffineTransform& t) {
    // Arcs stay arcs only under uniform scale and translation; other transforms sample them.
    const bool uniform = std::fabs(t.b) < 1e-12 && std::fabs(t.c) < 1e-12 &&
                         std::fabs(t.a - t.d) < 1e-12 && t.a > 0;
    std::vector<Element> out;
    out.reserve(elements_.size());
    for (Element e : elements_) {
        if (e.type == ElementType::arc && !uniform) {
            const double s = sweep(e.startAngle, e.endAngle, e.clockwise);
            // Starts at 1 because the preceding element already ends at the arc's start, which
            // addArc ensures. The last step, i = 16, lands on the arc's end.
            for (int i = 1; i <= kCurveSteps; ++i) {
                const Point q = arcPoint(e.center, e.radius, e.startAngle + s * i / kCurveSteps);
                out.push_back({ElementType::lineTo, t.apply(q)});
            }
            continue;
        }
        e.point = t.apply(e.point);
        e.control1 = t.apply(e.control1);
        e.control2 = t.apply(e.control2);
        e.center = t.apply(e.center);
        e.radius *= t.a;
        out.push_back(e);
    }
    elements_ = std::move(out);
    // The two tracked points must move with the elements, or the next segment would start from the
    // old position.
    current_ = t.apply(current_);
    subpathStart_ = t.apply(subpathStart_);
}

std::vector<std::vector<Point>> BezierPath::flattened() const {
    std::vector<std::vector<Point>> polygons;
    std::vector<Point> poly;
    Point cur;
    // Ends the polygon being collected. The clear puts the moved-from vector back into a known
    // empty state before it is reused.
    auto flush = [&] {
        if (!poly.empty()) polygons.push_back(std::move(poly));
        poly.clear();
    };
    for (const Element& e : elements_) {
        switch (e.type) {
        case ElementType::moveTo:
            flush();
            poly.push_back(e.point);
            cur = e.point;
            break;
        case ElementType::lineTo:
            // The polygon is empty here when a segment follows a close, so it has to be opened
            // with the point the close returned to.
            if (poly.empty()) poly.push_back(cur);
            poly.push_back(e.point);
            cur = e.point;
            break;
        case ElementType::quadCurveTo:
            if (poly.empty()) poly.push_back(cur);
            // The start point is already in the polygon, so sampling begins at 1. cur must keep
            // the curve's start until the loop ends, since each sample is weighted from it.
            for (int i = 1; i <= kCurveSteps; ++i) {
                const double t = double(i) / kCurveSteps, u = 1 - t;
                poly.push_back({u * u * cur.x + 2 * u * t * e.control1.x + t * t * e.point.x,
                                u * u * cur.y + 2 * u * t * e.control1.y + t * t * e.point.y});
            }
            cur = e.point;
            break;
        case ElementType::curveTo:
            if (poly.empty()) poly.push_back(cur);
            for (int i = 1; i <= kCurveSteps; ++i) {
                const double t = double(i) / kCurveSteps, u = 1 - t;
                const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                poly.push_back({w0 * cur.x + w1 * e.control1.x + w2 * e.control2.x + w3 * e.point.x,
                                w0 * cur.y + w1 * e.control1.y + w2 * e.control2.y + w3 * e.point.y});
            }
            cur = e.point;
            break;
        case ElementType::arc: {
            if (poly.empty()) poly.push_back(arcPoint(e.center, e.radius, e.startAngle));
            const double s = sweep(e.startAngle, e.endAngle, e.clockwise);
            // Steps span at most about π/32, so the quarter from 0 to π/2 takes 16 and a full
            // circle 64. The minimum of 2 covers very short sweeps.
            const int steps = std::max(2, int(std::ceil(std::fabs(s) / (std::numbers::pi / 32))));
            for (int i = 1; i <= steps; ++i) {
                poly.push_back(arcPoint(e.center, e.radius, e.startAngle + s * i / steps));
            }
            cur = e.point;
            break;
        }
        case ElementType::close:
            flush();
            cur = e.point;
            break;
        }
    }
    // An open last subpath is kept as a polygon too; contains joins its last point to its first.
    flush();
    return polygons;
}

Rect BezierPath::bounds() const {
    const auto polygons = flattened();
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& poly : polygons) {
        for (const Point& p : poly) {
            // The first point seeds all four limits. Starting from zero would pull the origin into
            // the bounds of a path that lies away from it.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect::zero();
}

bool BezierPath::contains(Point p) const {
    int winding = 0;
    int crossings = 0;
    for (const auto& poly : flattened()) {
        const std::size_t n = poly.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = poly[i];
            const Point b = poly[(i + 1) % n];
            // Counts an end lying exactly at p.y as above on every edge, so a vertex shared by two
            // edges is not counted twice. Horizontal edges fail the test, which keeps the division
            // below from dividing by zero.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x > p.x) {
                    ++crossings;
                    winding += (b.y > a.y) ? 1 : -1;
                }
            }
        }
    }
    // For two nested rectangles drawn in the same direction, a point inside both has 2 crossings
    // and a winding of 2: outside under even-odd, inside under the non-zero rule.
    return usesEvenOddFillRule ? (crossings % 2) == 1 : winding != 0;
}

}  // namespace platform::ui
