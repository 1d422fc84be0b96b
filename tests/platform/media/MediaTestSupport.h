#pragma once

#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta::testing {

// A picture with a smooth gradient and a few hard edges, opaque.
inline platform::ui::Image gradientImage(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
            pixels[i] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            pixels[i + 1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            pixels[i + 2] = static_cast<std::uint8_t>(((x / 64 + y / 64) % 2) ? 200 : 40);
            pixels[i + 3] = 255;
        }
    }
    return platform::ui::Image::fromPixels(width, height, std::move(pixels), 1.0, false);
}

// A JPEG of a few kilobytes (a 200x150 gradient), made once.
inline const std::vector<std::uint8_t>& fewKilobytesJpeg() {
    static const auto bytes =
        platform::media::ImageCodec::encode(gradientImage(200, 150), platform::media::ImageFormat::jpeg, 0.9).data;
    return bytes;
}

// Every pixel the same RGBA.
inline platform::ui::Image solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::uint8_t a = 255) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return platform::ui::Image::fromPixels(width, height, std::move(pixels), 1.0, a != 255);
}

// Pixels given row by row as 0xRRGGBBAA.
inline platform::ui::Image imageOf(int width, int height, const std::vector<std::uint32_t>& rgba, bool hasAlpha) {
    std::vector<std::uint8_t> pixels;
    for (const std::uint32_t p : rgba) {
        pixels.push_back(static_cast<std::uint8_t>(p >> 24));
        pixels.push_back(static_cast<std::uint8_t>(p >> 16));
        pixels.push_back(static_cast<std::uint8_t>(p >> 8));
        pixels.push_back(static_cast<std::uint8_t>(p));
    }
    return platform::ui::Image::fromPixels(width, height, std::move(pixels), 1.0, hasAlpha);
}

// The pixel as 0xRRGGBBAA.
inline std::uint32_t rgbaAt(const platform::ui::Image& image, int x, int y) {
    const auto& p = *image.pixelData();
    const std::size_t i = (static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4;
    return (std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) | (std::uint32_t{p[i + 2]} << 8) | p[i + 3];
}

// A real JPEG whose baseline frame header then claims width x height (optionally marked
// progressive): the data ends long before the picture it announces, as a hostile file does.
inline std::vector<std::uint8_t> declaringJpegSize(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                                   std::uint16_t height, bool progressive = false) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            if (progressive) jpeg[i + 1] = 0xC2;
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// Largest difference of any channel between two images of the same size.
inline int maxChannelDifference(const platform::ui::Image& a, const platform::ui::Image& b) {
    const auto& pa = *a.pixelData();
    const auto& pb = *b.pixelData();
    int worst = 0;
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        worst = std::max(worst, std::abs(int{pa[i]} - int{pb[i]}));
    }
    return worst;
}

}  // namespace orvanta::testing
