/*
 * Holds the one display description that the process shares; the setters and reset() each call
 * dispatch::assertMain before they write.
 */
#include "platform/ui/Screen.h"

#include "platform/dispatch/Queue.h"

namespace platform::ui {

Screen& Screen::main() {
    static Screen& screen = *new Screen();  // Never destroyed: objects that go at exit may still use it.
    return screen;
}

void Screen::setBounds(const Rect& bounds) {
    dispatch::assertMain("Screen::setBounds");
    bounds_ = bounds;
}

void Screen::setScale(double scale) {
    dispatch::assertMain("Screen::setScale");
    scale_ = scale > 0 ? scale : 1.0;
}

void Screen::setSafeAreaInsets(const EdgeInsets& insets) {
    dispatch::assertMain("Screen::setSafeAreaInsets");
    safeAreaInsets_ = insets;
}

// Assigns in place, so references handed out by main() stay valid and see the defaults.
void Screen::reset() {
    dispatch::assertMain("Screen::reset");
    *this = Screen();
}

}  // namespace platform::ui
