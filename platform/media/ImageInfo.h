#pragma once

#include <cstdint>

namespace platform::media {

enum class ImageFormat { unknown, jpeg, png };

// What an image's header says, read without decoding its pixels.
struct ImageInfo {
    ImageFormat format = ImageFormat::unknown;
    std::uint32_t width = 0;   // as stored, before any orientation is applied
    std::uint32_t height = 0;
    bool hasAlpha = false;
    // The EXIF orientation (1 to 8; 1: stored upright).
    int orientation = 1;
};

}  // namespace platform::media
