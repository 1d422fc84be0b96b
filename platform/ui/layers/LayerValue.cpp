/*
 * Does the arithmetic and the text form for the values that animations carry. The two binary
 * functions compare variant indexes before they visit the first operand, so the std::get inside
 * the visitor finds the same kind and does not throw. Operands of different kinds are handled by
 * an early return rather than an error, and kinds without arithmetic fall to the last branch of
 * each visitor.
 */
#include "platform/ui/layers/LayerValue.h"

#include <algorithm>
#include <cstdio>

namespace platform::ui {

namespace {

// Exact at p = 0, and p is not limited here: from 10 to 20, p = 1.2 gives 22.
double mix(double a, double b, double p) { return a + (b - a) * p; }

}  // namespace

LayerValue interpolate(const LayerValue& from, const LayerValue& to, double p) {
    if (from.index() != to.index()) {
        // No value can be blended with a number, so from none to 5 the result is none at p = 0.99
        // and 5 at p = 1.
        return p >= 1.0 ? to : from;
    }
    return std::visit(
        [&](const auto& a) -> LayerValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return mix(a, b, p);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{mix(a.x, b.x, p), mix(a.y, b.y, p)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{mix(a.width, b.width, p), mix(a.height, b.height, p)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{mix(a.origin.x, b.origin.x, p), mix(a.origin.y, b.origin.y, p),
                            mix(a.size.width, b.size.width, p), mix(a.size.height, b.size.height, p)};
            } else if constexpr (std::is_same_v<T, Color>) {
                // Colours stay within their range even when a spring overshoots.
                const double q = std::clamp(p, 0.0, 1.0);
                return Color(mix(a.red, b.red, q), mix(a.green, b.green, q), mix(a.blue, b.blue, q),
                             mix(a.alpha, b.alpha, q));
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                // The six entries are mixed separately, not as angle and scale: with a going from
                // 1 to -1, a is 0 at p = 0.5.
                return AffineTransform{mix(a.a, b.a, p), mix(a.b, b.b, p),   mix(a.c, b.c, p),
                                       mix(a.d, b.d, p), mix(a.tx, b.tx, p), mix(a.ty, b.ty, p)};
            } else {
                // Reached only when both sides are empty, so the result is empty too.
                return to;
            }
        },
        from);
}

LayerValue addValues(const LayerValue& from, const LayerValue& by) {
    if (from.index() != by.index()) {
        return from;
    }
    return std::visit(
        [&](const auto& a) -> LayerValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(by);
            if constexpr (std::is_same_v<T, double>) {
                return a + b;
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{a.x + b.x, a.y + b.y};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{a.width + b.width, a.height + b.height};
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                // Transforms are combined by concatenation, since a sum of entries would turn two
                // identities into a scale by 2.
                return a.concatenating(b);
            } else {
                // Rects, colours and the empty value have no sum: `by` is ignored and the start
                // value comes back.
                return a;
            }
        },
        from);
}

bool hasValue(const LayerValue& v) { return !std::holds_alternative<std::monostate>(v); }

std::string describe(const LayerValue& v) {
    return std::visit(
        [](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, double>) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%g", a);
                return buf;
            } else if constexpr (std::is_same_v<T, Point> || std::is_same_v<T, Size> ||
                                 std::is_same_v<T, Rect> || std::is_same_v<T, Color>) {
                return a.debugDescription();
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                char buf[128];
                // At six significant digits a %g number takes at most 13 characters, so six of
                // them with spaces and brackets fit in 128.
                std::snprintf(buf, sizeof buf, "[%g %g %g %g %g %g]", a.a, a.b, a.c, a.d, a.tx, a.ty);
                return buf;
            } else {
                return "none";
            }
        },
        v);
}

}  // namespace platform::ui
