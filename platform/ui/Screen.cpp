#include "platform/ui/Screen.h"

namespace platform::ui {

Screen& Screen::main() {
    static Screen& screen = *new Screen();  // Never destroyed: objects that go at exit may still use it.
    return screen;
}

void Screen::reset() {
    bounds_ = {0, 0, 375, 812};
    scale_ = 3.0;
    safeAreaInsets_ = {44, 0, 34, 0};
}

}  // namespace platform::ui
