#pragma once

#include <cstdint>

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
    // Counts every change to what a screen shows: a layout or display asked for, a layer's look,
    // place, visibility or sublayers changed. A host that draws the screen its own way (a terminal)
    // compares the count to draw only when something changed.
    static void noteChange();
    static std::uint64_t changes();
};

}  // namespace platform::ui
