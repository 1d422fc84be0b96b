#pragma once

namespace platform::ui {

// The end-of-turn pass of the screen: once per turn of the main run loop in which
// something asked for layout or display, every visible window lays out what needs it and
// draws the layers that need it. Views outside windows are laid out and drawn only when
// asked (layoutIfNeeded, Layer::displayIfNeeded), as on the platform.
class RenderPass {
public:
    static void schedule();
    // Runs the pass now (tests use it instead of turning the run loop).
    static void run();
};

}  // namespace platform::ui
