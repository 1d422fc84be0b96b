#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

#include <vector>

namespace platform::ui {

// Corners of a rectangle, as a bit set.
enum RectCorner : unsigned {
    RectCornerTopLeft = 1u << 0,
    RectCornerTopRight = 1u << 1,
    RectCornerBottomLeft = 1u << 2,
    RectCornerBottomRight = 1u << 3,
    RectCornerAll = 0xFu,
};

// A path of moves, lines, curves and arcs, kept as the elements it was built from so that
// layout code and tests can read it back. y grows downwards; an arc drawn `clockwise`
// turns clockwise on screen (angles increase).
class BezierPath {
public:
    enum class ElementType { moveTo, lineTo, quadCurveTo, curveTo, arc, close };

    struct Element {
        ElementType type = ElementType::moveTo;
        Point point;           // end point (moveTo, lineTo, curves; arc: its end point)
        Point control1;        // quad and cubic curves
        Point control2;        // cubic curves
        Point center;          // arc
        double radius = 0.0;   // arc
        double startAngle = 0.0;
        double endAngle = 0.0;
        bool clockwise = true;

        friend bool operator==(const Element&, const Element&) = default;
    };

    BezierPath() = default;

    static BezierPath rect(const Rect& r);
    static BezierPath ovalIn(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double cornerRadius);
    static BezierPath roundedRect(const Rect& r, unsigned corners, Size cornerRadii);
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle,
                          bool clockwise);

    void moveTo(Point p);
    void addLineTo(Point p);
    void addQuadCurveTo(Point end, Point control);
    void addCurveTo(Point end, Point control1, Point control2);
    // Joins the current point to the arc's start with a line when they differ.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    void apply(const AffineTransform& t);
    void removeAllPoints() { elements_.clear(); }

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    Point currentPoint() const { return current_; }

    // The path flattened into closed polygons (curves and arcs sampled).
    std::vector<std::vector<Point>> flattened() const;
    // Smallest rectangle holding every point of the flattened path.
    Rect bounds() const;
    // Fill test by the path's fill rule.
    bool contains(Point p) const;

    double lineWidth = 1.0;
    bool usesEvenOddFillRule = false;

    // Signed sweep in radians from start to end in the given direction.
    static double sweep(double startAngle, double endAngle, bool clockwise);

    friend bool operator==(const BezierPath& l, const BezierPath& r) {
        return l.elements_ == r.elements_ && l.lineWidth == r.lineWidth &&
               l.usesEvenOddFillRule == r.usesEvenOddFillRule;
    }

private:
    std::vector<Element> elements_;
    Point current_;
    Point subpathStart_;
};

}  // namespace platform::ui
