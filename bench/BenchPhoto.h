/*
 * Computes a synthetic picture pixel by pixel on the first call and returns that same object
 * afterwards, so its bytes are identical from run to run.
 */
#pragma once

#include "platform/ui/Image.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvanta::bench {

// A camera-sized (4000 x 3000) picture with gradients, edges and some noise, decoded (opaque
// RGBA); made once per program.
inline const platform::ui::Image& cameraPhoto() {
    static const platform::ui::Image image = [] {
        constexpr int width = 4000;
        constexpr int height = 3000;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        // A fixed start and wrapping unsigned arithmetic repeat the same noise in each run.
        std::uint32_t noise = 12345;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
                pixels[i] = static_cast<std::uint8_t>(x * 255 / width);
                pixels[i + 1] = static_cast<std::uint8_t>(y * 255 / height);
                // Squares of 200 pixels alternate between 60 and 180; the top four bits add 0 to
                // 15, so the largest sum, 195, fits a byte.
                pixels[i + 2] = static_cast<std::uint8_t>(((x / 200 + y / 200) % 2 ? 180 : 60) + (noise >> 28));
                pixels[i + 3] = 255;
            }
        }
        return platform::ui::Image::fromPixels(width, height, std::move(pixels), 1.0, false);
    }();
    return image;
}

}  // namespace orvanta::bench
