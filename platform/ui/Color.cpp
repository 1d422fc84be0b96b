/*
 * Makes colours from unit, white or 0..255 components and compares and prints them. The factories
 * and withAlpha end in the four-argument constructor, which clamps, so they cannot yield a
 * component outside 0..1.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

namespace {

double clampUnit(double v) {
    // std::clamp would let NaN through, because every comparison with it is false.
    if (std::isnan(v)) {
        return 0.0;
    }
    return std::clamp(v, 0.0, 1.0);
}

// The tolerance is far below one 8-bit step (1/255, about 0.0039), so colours that differ by a
// single step still compare unequal.
bool near(double a, double b) { return std::fabs(a - b) < 1e-4; }

// Rounds to nearest: 0.5 gives 127.5, then 128, printed as 80.
int to255(double v) { return static_cast<int>(std::lround(v * 255.0)); }

}  // namespace

Color::Color(double r, double g, double b, double a)
    : red(clampUnit(r)), green(clampUnit(g)), blue(clampUnit(b)), alpha(clampUnit(a)) {}

Color Color::fromWhite(double white, double a) { return Color(white, white, white, a); }

Color Color::fromRgb255(int r, int g, int b, double a) {
    return Color(r / 255.0, g / 255.0, b / 255.0, a);
}

Color Color::black() { return Color(0, 0, 0, 1); }
Color Color::white() { return Color(1, 1, 1, 1); }
Color Color::clear() { return Color(0, 0, 0, 0); }
Color Color::gray() { return fromWhite(0.5); }
Color Color::lightGray() { return fromWhite(2.0 / 3.0); }
Color Color::darkGray() { return fromWhite(1.0 / 3.0); }
Color Color::systemRed() { return fromRgb255(255, 59, 48); }
Color Color::systemGreen() { return fromRgb255(52, 199, 89); }
Color Color::yellow() { return Color(1, 1, 0, 1); }
Color Color::orange() { return Color(1, 0.5, 0, 1); }
Color Color::systemBlue() { return fromRgb255(0, 122, 255); }
Color Color::systemBackground() { return white(); }
Color Color::label() { return black(); }
Color Color::secondaryLabel() { return fromRgb255(60, 60, 67, 0.6); }
Color Color::separator() { return fromRgb255(60, 60, 67, 0.29); }

Color Color::withAlpha(double a) const { return Color(red, green, blue, a); }

std::string Color::debugDescription() const {
    // The text needs 10 bytes with its terminator: the hash, eight hex digits for components in
    // 0..1, and the null.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", to255(red), to255(green), to255(blue),
                  to255(alpha));
    return buffer;
}

bool operator==(const Color& lhs, const Color& rhs) {
    return near(lhs.red, rhs.red) && near(lhs.green, rhs.green) && near(lhs.blue, rhs.blue) &&
           near(lhs.alpha, rhs.alpha);
}

}  // namespace platform::ui
