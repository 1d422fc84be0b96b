/*
 * Draws a pin into an RGBA buffer, pixel by pixel, and wraps it as an image. The view holds its
 * own picture at scale 1; pinImage serves other scales without a view.
 */
#include "platform/maps/PinAnnotationView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::maps {

PinAnnotationView::PinAnnotationView() : ui::View(ui::Rect{{0, 0}, pinSize}), image_(pinImage(1.0)) {
    isOpaque = false;
}

ui::Image PinAnnotationView::pinImage(double scale) {
    // The clamp bounds the buffer: at scale 4 it is 64 x 128 pixels.
    scale = std::clamp(scale, 1.0, 4.0);
    const int width = static_cast<int>(std::lround(pinSize.width * scale));
    const int height = static_cast<int>(std::lround(pinSize.height * scale));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const double radius = width / 2.0;
    // The stem comes out two points wide: at scale 1 it takes columns 7 and 8, at scale 2 four
    // columns.
    const double stemHalf = std::max(1.0, scale);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            // Measured from pixel centres, hence the 0.5, which keeps the pin symmetrical.
            const double dx = x + 0.5 - radius;
            const double dy = y + 0.5 - radius;
            if (dx * dx + dy * dy <= radius * radius) {  // the head
                p[0] = 0xE5, p[1] = 0x24, p[2] = 0x2D, p[3] = 0xFF;
            } else if (y >= radius && std::abs(dx) <= stemHalf / 2 + 0.5) {  // the stem
                p[0] = 0x5B, p[1] = 0x5C, p[2] = 0x5E, p[3] = 0xFF;
            }
        }
    }
    return ui::Image::fromPixels(width, height, std::move(rgba), scale);
}

}  // namespace platform::maps
