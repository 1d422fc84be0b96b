#pragma once

namespace orvanta {

// Sizes used for photos, in points.
inline constexpr double CELL_PHOTO_WIDTH = 150;
inline constexpr double THUMBNAIL_MAX_WIDTH_SIZE = 120;
inline constexpr double THUMBNAIL_MAX_HEIGHT_SIZE = 120;

}  // namespace orvanta
