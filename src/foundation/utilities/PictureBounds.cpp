/*
 * Turns sizes in points into pixel limits, reading the main screen's scale, and where needed its
 * bounds, on each call.
 */
#include "foundation/utilities/PictureBounds.h"

#include "foundation/utilities/DisplayConstants.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

std::uint32_t pixels(double points) {
    // Rounds up so that a part of a pixel still counts: 120 points at scale 3 give 360, and 100.5
    // at scale 1 give 101.
    const double scaled = std::ceil(points * platform::ui::Screen::main().scale());
    // Clamped before the cast, so zero becomes 1 and large sizes stop at 20000.
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, 20000.0));
}

}  // namespace

PictureBounds::Pixels PictureBounds::thumbnail() {
    return {pixels(THUMBNAIL_MAX_WIDTH_SIZE), pixels(THUMBNAIL_MAX_HEIGHT_SIZE)};
}

PictureBounds::Pixels PictureBounds::screen() {
    const auto& size = platform::ui::Screen::main().bounds().size;
    const std::uint32_t side = pixels(std::max(size.width, size.height));
    return {side, side};
}

PictureBounds::Pixels PictureBounds::inMessage() {
    const auto& size = platform::ui::Screen::main().bounds().size;
    const std::uint32_t side = pixels(std::min(size.width, size.height));
    return {side, side};
}

}  // namespace orvanta
