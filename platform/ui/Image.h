#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// An immutable picture: a size in points, a scale (pixels per point) and, when it was
// decoded or drawn, its pixels as 8-bit RGBA rows (straight alpha, no padding). Copies
// share the pixel buffer. An optional image is std::optional<Image>.
class Image {
public:
    enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };

    Image() = default;
    // A picture known only by its size (no pixels), as tests and placeholders use.
    explicit Image(Size pointSize, double scale = 1.0);

    // Takes pixelWidth * pixelHeight * 4 bytes; anything else gives an empty image.
    static Image fromPixels(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                            double scale = 1.0, bool hasAlpha = true);
    // A picture of one colour, with pixels.
    static Image filled(Size pointSize, const Color& color, double scale = 1.0);

    // Named images come from the host's loader (bundle resources); none without one.
    using NamedLoader =
        std::function<std::optional<Image>(const std::string& name, const std::string& bundleId)>;
    static void setNamedLoader(NamedLoader loader);
    static std::optional<Image> named(const std::string& name, const std::string& bundleId = {});

    Size size() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    bool isEmpty() const { return size_.width <= 0 || size_.height <= 0; }

    bool hasPixels() const { return pixels_ != nullptr; }
    bool hasAlpha() const { return hasAlpha_; }
    const std::shared_ptr<const std::vector<std::uint8_t>>& pixelData() const { return pixels_; }
    // The pixel at (x, y) in pixels; clear outside the image or without pixels.
    Color pixelAt(int x, int y) const;

    RenderingMode renderingMode() const { return renderingMode_; }
    Image withRenderingMode(RenderingMode mode) const;

    // The name it was loaded under, for dumps and tests.
    const std::string& name() const { return name_; }
    Image withName(std::string name) const;

    friend bool operator==(const Image& l, const Image& r);
    friend bool operator!=(const Image& l, const Image& r) { return !(l == r); }

private:
    Size size_;
    double scale_ = 1.0;
    bool hasAlpha_ = true;
    RenderingMode renderingMode_ = RenderingMode::automatic;
    std::string name_;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
};

}  // namespace platform::ui
