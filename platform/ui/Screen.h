#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

// The device's display: bounds in points and the pixels per point. Tests and the host
// may change them; the defaults are those of a common phone.
class Screen {
public:
    static Screen& main();

    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds) { bounds_ = bounds; }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale > 0 ? scale : 1.0; }
    // Insets of the status bar and the home indicator.
    const EdgeInsets& safeAreaInsets() const { return safeAreaInsets_; }
    void setSafeAreaInsets(const EdgeInsets& insets) { safeAreaInsets_ = insets; }

    void reset();

private:
    Screen() { reset(); }
    Rect bounds_;
    double scale_ = 1.0;
    EdgeInsets safeAreaInsets_;
};

}  // namespace platform::ui
