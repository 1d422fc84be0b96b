#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

// The device's display: bounds in points and the pixels per point. Tests and the host
// may change them, on the main thread; the defaults are those of a common phone.
class Screen {
public:
    static Screen& main();

    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    double scale() const { return scale_; }
    void setScale(double scale);
    // Insets of the status bar and the home indicator.
    const EdgeInsets& safeAreaInsets() const { return safeAreaInsets_; }
    void setSafeAreaInsets(const EdgeInsets& insets);

    void reset();

private:
    Screen() = default;
    Rect bounds_{0, 0, 375, 812};
    double scale_ = 3.0;
    EdgeInsets safeAreaInsets_{44, 0, 34, 0};
};

}  // namespace platform::ui
