#pragma once

#include "platform/ui/Color.h"

namespace orvanta {

// The library's palette: opaque colours, each made once on first use. Most reach the screen
// as defaults of the settings, so a host that changes a setting changes that use only.
class QVColor {
public:
    QVColor() = delete;

    static const platform::ui::Color& QVBlue();        // #004dc9
    static const platform::ui::Color& QVDarkGray1();   // #46474a
    static const platform::ui::Color& QVDarkGray2();   // #5b5c5e
    static const platform::ui::Color& QVLightGray1();  // #ededed
    static const platform::ui::Color& QVLightGray2();  // #f5f5f5
    static const platform::ui::Color& QVGray();        // #949596
    static const platform::ui::Color& QVError();       // #de0a23
    static const platform::ui::Color& QVGreen();       // #229a49
    static const platform::ui::Color& QVLightBlue();   // #007aff
    static const platform::ui::Color& QVDisabled();    // #b7b8b9
};

}  // namespace orvanta
