#pragma once

#include "platform/ui/Color.h"

#include <string_view>

namespace orvanta {

// The one parser of colour texts (settings, the palette, styles of structured content from
// agents): "#" and 3, 4, 6 or 8 hexadecimal digits, alpha last ("#FFF", "#F008", "#0000EE",
// "#000000cc"). A one-digit component is divided by 15, a two-digit one by 255. Never fails:
// a bad text gives opaque black and a TRACE line saying why.
class ColorHex {
public:
    ColorHex() = delete;

    static platform::ui::Color color(std::string_view hexColor);
};

}  // namespace orvanta
