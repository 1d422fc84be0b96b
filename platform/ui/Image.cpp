/*
 * Holds images as a size in points, a scale and optional RGBA bytes, and looks images up by name
 * through a loader the host installs. fromPixels checks the buffer and puts it behind a shared
 * pointer to constant data, so copies such as those of withName share it without affecting one
 * another. The loader is global state guarded by one mutex.
 */
#include "platform/ui/Image.h"

#include <cmath>
#include <mutex>

namespace platform::ui {

namespace {

std::mutex& loaderMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold loaderMutex while they use the returned reference.
Image::NamedLoader& loaderSlot() {
    // Never destroyed: objects that go at exit may still use it.
    static Image::NamedLoader& loader = *new Image::NamedLoader();
    return loader;
}

// NaN fails the first comparison, so it falls back to 1 along with zero, negative and infinite
// scales. This keeps the division in fromPixels valid.
double validScale(double scale) { return scale > 0 && std::isfinite(scale) ? scale : 1.0; }

}  // namespace

// Sets dimensions but no pixels, so pixelAt answers clear for such an image.
Image::Image(Size pointSize, double scale) : size_(pointSize), scale_(validScale(scale)) {
    pixelWidth_ = static_cast<int>(std::lround(size_.width * scale_));
    pixelHeight_ = static_cast<int>(std::lround(size_.height * scale_));
}

Image Image::fromPixels(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                        double scale, bool hasAlpha) {
    if (pixelWidth <= 0 || pixelHeight <= 0 ||
        rgba.size() != static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4) {
        return {};
    }
    Image image;
    image.scale_ = validScale(scale);
    image.size_ = {pixelWidth / image.scale_, pixelHeight / image.scale_};
    image.pixelWidth_ = pixelWidth;
    image.pixelHeight_ = pixelHeight;
    image.hasAlpha_ = hasAlpha;
    image.pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    return image;
}

Image Image::filled(Size pointSize, const Color& color, double scale) {
    scale = validScale(scale);
    // The pixel counts are rounded and fromPixels derives the point size back from them, so the
    // size can differ slightly from the request: 10.3 points at scale 2 become 21 pixels, thus
    // 10.5 points.
    const int w = static_cast<int>(std::lround(pointSize.width * scale));
    const int h = static_cast<int>(std::lround(pointSize.height * scale));
    if (w <= 0 || h <= 0) {
        return {};
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w) * h * 4);
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(std::lround(color.red * 255)),
                                static_cast<std::uint8_t>(std::lround(color.green * 255)),
                                static_cast<std::uint8_t>(std::lround(color.blue * 255)),
                                static_cast<std::uint8_t>(std::lround(color.alpha * 255))};
    for (std::size_t i = 0; i < data.size(); i += 4) {
        data[i] = px[0];
        data[i + 1] = px[1];
        data[i + 2] = px[2];
        data[i + 3] = px[3];
    }
    return fromPixels(w, h, std::move(data), scale, color.alpha < 1.0);
}

void Image::setNamedLoader(NamedLoader loader) {
    std::lock_guard lock(loaderMutex());
    loaderSlot() = std::move(loader);
}

std::optional<Image> Image::named(const std::string& name, const std::string& bundleId) {
    NamedLoader loader;
    {
        std::lock_guard lock(loaderMutex());
        // Copies the loader and calls it after the lock is released. A loader that itself calls
        // named or setNamedLoader would otherwise deadlock, and a slow one would hold up other
        // threads.
        loader = loaderSlot();
    }
    if (!loader || name.empty()) {
        return std::nullopt;
    }
    auto image = loader(name, bundleId);
    // A name set by the loader wins; the requested one only fills a gap.
    if (image && image->name_.empty()) {
        image->name_ = name;
    }
    return image;
}

int Image::pixelWidth() const { return pixelWidth_; }
int Image::pixelHeight() const { return pixelHeight_; }

Color Image::pixelAt(int x, int y) const {
    if (!pixels_ || x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) {
        return Color::clear();
    }
    // Rows are stored one after another, four bytes to a pixel: in an image 10 wide, x = 3 and y =
    // 2 give (20 + 3) * 4 = 92.
    const std::size_t i = (static_cast<std::size_t>(y) * pixelWidth_ + x) * 4;
    const auto& p = *pixels_;
    return Color(p[i] / 255.0, p[i + 1] / 255.0, p[i + 2] / 255.0, p[i + 3] / 255.0);
}

Image Image::withRenderingMode(RenderingMode mode) const {
    Image copy = *this;
    copy.renderingMode_ = mode;
    return copy;
}

Image Image::withName(std::string name) const {
    Image copy = *this;
    copy.name_ = std::move(name);
    return copy;
}

bool operator==(const Image& l, const Image& r) {
    if (l.size_ != r.size_ || l.scale_ != r.scale_ || l.renderingMode_ != r.renderingMode_ ||
        l.name_ != r.name_ || l.hasAlpha_ != r.hasAlpha_) {
        return false;
    }
    // Copies sharing one buffer, and two images without pixels, are settled here without comparing
    // bytes. Past this point at most one pointer is null, and then the images differ.
    if (l.pixels_ == r.pixels_) {
        return true;
    }
    return l.pixels_ && r.pixels_ && *l.pixels_ == *r.pixels_;
}

}  // namespace platform::ui
