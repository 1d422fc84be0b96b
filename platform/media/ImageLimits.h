#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::media {

// Bounds on an image from outside (a download, a picked file, a bundle resource): the encoded
// size, each side and the pixel count. A decoder reads the header first and refuses an image
// beyond them before it allocates anything of the image's size, so a small file declaring
// 100,000 x 100,000 pixels costs nothing.
struct ImageLimits {
    std::size_t maxBytes = std::size_t{64} << 20;
    std::uint32_t maxDimension = 20'000;
    // A 48-megapixel camera frame fits; 50 M RGBA pixels are 200 MB.
    std::uint64_t maxPixels = 50'000'000;
    // What a decoder may hold besides the pixels it gives back. A progressive or multi-scan JPEG
    // keeps every coefficient of the whole picture whatever the size asked for (2 bytes a sample:
    // 147 MB for 7000 x 7000 in colour); one that needs more than this is refused like a corrupt
    // file. A 16-megapixel progressive photo fits.
    std::size_t maxDecoderMemory = std::size_t{48} << 20;

    bool allowsDimensions(std::uint64_t width, std::uint64_t height) const {
        return width > 0 && height > 0 && width <= maxDimension && height <= maxDimension &&
               width * height <= maxPixels;
    }
};

}  // namespace platform::media
