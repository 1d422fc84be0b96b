/*
 * Gives the palette as function-local statics: the first call to a getter parses its hex string
 * through ColorHex, and later calls return a reference to that same object. C++ makes the first
 * initialization thread-safe, and a colour nobody asks for is not built. The references stay valid
 * until statics are destroyed at exit. The header repeats each hex value in a comment, so change
 * both together.
 */
#include "foundation/utilities/QVColor.h"

#include "foundation/additions/ColorHex.h"

namespace orvanta {

using platform::ui::Color;

const Color& QVColor::QVBlue() {
    static const Color color = ColorHex::color("#004dc9");
    return color;
}

const Color& QVColor::QVDarkGray1() {
    static const Color color = ColorHex::color("#46474a");
    return color;
}

const Color& QVColor::QVDarkGray2() {
    static const Color color = ColorHex::color("#5b5c5e");
    return color;
}

const Color& QVColor::QVLightGray1() {
    static const Color color = ColorHex::color("#ededed");
    return color;
}

const Color& QVColor::QVLightGray2() {
    static const Color color = ColorHex::color("#f5f5f5");
    return color;
}

const Color& QVColor::QVGray() {
    static const Color color = ColorHex::color("#949596");
    return color;
}

const Color& QVColor::QVError() {
    static const Color color = ColorHex::color("#de0a23");
    return color;
}

const Color& QVColor::QVGreen() {
    static const Color color = ColorHex::color("#229a49");
    return color;
}

const Color& QVColor::QVLightBlue() {
    static const Color color = ColorHex::color("#007aff");
    return color;
}

const Color& QVColor::QVDisabled() {
    static const Color color = ColorHex::color("#b7b8b9");
    return color;
}

}  // namespace orvanta
