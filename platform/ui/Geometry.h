#pragma once

#include <string>

namespace platform::ui {

// Plain geometry values in points. Comparisons are exact: layout code computes the same
// numbers the same way, and a near-miss is worth seeing in a test.

struct Point {
    double x = 0.0;
    double y = 0.0;

    static constexpr Point zero() { return {}; }
    Point offsetBy(double dx, double dy) const { return {x + dx, y + dy}; }
    double distanceTo(const Point& other) const;
    std::string debugDescription() const;

    friend bool operator==(const Point&, const Point&) = default;
};

inline Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y}; }

struct Size {
    double width = 0.0;
    double height = 0.0;

    static constexpr Size zero() { return {}; }
    bool isEmpty() const { return width <= 0.0 || height <= 0.0; }
    // The largest size with this size's aspect ratio that fits in `bounds`.
    Size aspectFit(const Size& bounds) const;
    // The smallest size with this size's aspect ratio that covers `bounds`.
    Size aspectFill(const Size& bounds) const;
    Size scaledBy(double factor) const { return {width * factor, height * factor}; }
    std::string debugDescription() const;

    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;

    static constexpr EdgeInsets zero() { return {}; }
    static constexpr EdgeInsets uniform(double v) { return {v, v, v, v}; }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
    std::string debugDescription() const;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height)
        : origin{x, y}, size{width, height} {}

    static constexpr Rect zero() { return {}; }

    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const { return (minX() + maxX()) / 2.0; }
    double midY() const { return (minY() + maxY()) / 2.0; }
    double width() const;   // never negative
    double height() const;  // never negative
    Point center() const { return {midX(), midY()}; }

    bool isEmpty() const { return width() <= 0.0 || height() <= 0.0; }
    // Origin at the top-left corner and a non-negative size.
    Rect standardized() const;
    // Half-open on the far edges, as the hit test wants: a point on maxX is outside.
    bool contains(const Point& p) const;
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    Rect intersection(const Rect& r) const;  // zero() when they do not meet
    Rect unionWith(const Rect& r) const;
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    Rect withOrigin(const Point& p) const { return {p, size}; }
    Rect withSize(const Size& s) const { return {origin, s}; }
    std::string debugDescription() const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform::ui
