#pragma once

#include "platform/ui/Geometry.h"

#include <memory>

namespace platform::ui {

class Responder;
class View;
class Window;

// The on-screen keyboard. It follows the first responder: a text input brings it up; an
// input accessory view found along the first responder's chain rides on top of it (or
// alone at the bottom of the screen when no text input is first responder). Each change
// of its frame posts the keyboard notifications with the begin and end frames (screen
// coordinates) and the animation duration: will-change-frame and will-show (or
// will-hide) at once, did-change-frame and did-show (or did-hide) after the animation
// duration of clock time. The keys going away is a hide, also when an accessory view
// stays at the bottom (its frame is then the end frame).
class Keyboard {
public:
    static Keyboard& shared();

    bool isVisible() const { return visible_; }
    // The frame of keyboard and accessory together, in screen coordinates (below the
    // screen when hidden).
    const Rect& frame() const { return frame_; }
    std::shared_ptr<View> accessoryView() const { return accessory_.lock(); }
    // The window that holds the accessory view.
    std::shared_ptr<Window> hostWindow();

    double keyboardHeight = 291.0;
    double animationDuration = 0.25;

    // Re-reads the first responder (Responder calls it on every change).
    void firstResponderChanged();
    void reset();

private:
    Keyboard() = default;
    void post(bool willPhase, const Rect& begin, const Rect& end, bool showing);

    bool visible_ = false;
    bool typing_ = false;
    Rect frame_;
    std::weak_ptr<View> accessory_;
    std::shared_ptr<Window> host_;
};

}  // namespace platform::ui
