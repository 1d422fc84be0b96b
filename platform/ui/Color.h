#pragma once

#include <string>

namespace platform::ui {

// An RGBA colour with components in 0..1. A plain value: compared component-wise.
class Color {
public:
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    constexpr Color() = default;
    // Components are clamped into 0..1.
    Color(double r, double g, double b, double a = 1.0);

    static Color fromWhite(double white, double a = 1.0);
    // 0..255 components, as designers write them.
    static Color fromRgb255(int r, int g, int b, double a = 1.0);

    static Color black();
    static Color white();
    static Color clear();
    static Color gray();
    static Color lightGray();
    static Color darkGray();
    static Color systemRed();
    static Color systemGreen();
    static Color yellow();
    static Color orange();
    static Color systemBlue();
    static Color systemBackground();
    static Color label();
    static Color secondaryLabel();
    static Color separator();

    Color withAlpha(double a) const;
    bool isClear() const { return alpha <= 0.0; }

    // "#RRGGBBAA", lower-case, for dumps and logs.
    std::string debugDescription() const;

    // Equal when every component agrees to within 1/10000 (colours come from arithmetic).
    friend bool operator==(const Color& lhs, const Color& rhs);
    friend bool operator!=(const Color& lhs, const Color& rhs) { return !(lhs == rhs); }
};

}  // namespace platform::ui
