#include "platform/media/PngCodec.h"

#include "platform/media/ImageError.h"
#include "platform/media/RowDownscaler.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

namespace platform::media {

namespace {

std::string message(const png_image& image, const char* fallback) {
    return std::string("PNG: ") + (image.message[0] ? image.message : fallback);
}

// Reads the header into image; false (with the image freed) when it cannot.
bool beginRead(png_image& image, std::span<const std::uint8_t> bytes) {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
}

// An interlaced picture comes in seven passes over the whole frame, so it cannot be shrunk
// row by row: it is decoded whole only up to this many pixels.
constexpr std::uint64_t kMaxInterlacedPixels = 4'000'000;

struct MemoryReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->size - reader->at < length) png_error(png, "data ends early");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

[[noreturn]] void onError(png_structp png, png_const_charp text) {
    auto* message = static_cast<std::string*>(png_get_error_ptr(png));
    if (message) *message = text ? text : "unreadable data";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The rows of a non-interlaced picture, shrunk to width x height as they are read (or kept as
// they come when that is the picture's size). libpng jumps back here on an error: every C++
// object lives before the setjmp.
ImageDecodeResult readRows(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                           double scale, bool hasAlpha) {
    std::string message;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> pixels;
    std::optional<RowDownscaler> shrink;
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
    if (!png) return {{}, ImageError::make(ImageError::Code::Malformed, "PNG: no reader")};
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return {{}, ImageError::make(ImageError::Code::Malformed, "PNG: " + (message.empty() ? "unreadable data" : message))};
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 sourceWidth = png_get_image_width(png, info);
    const png_uint_32 sourceHeight = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{sourceWidth} * 4) png_error(png, "unexpected row layout");
    const std::uint32_t outWidth = std::min(width, sourceWidth);
    const std::uint32_t outHeight = std::min(height, sourceHeight);
    const bool shrinking = outWidth != sourceWidth || outHeight != sourceHeight;
    const std::size_t rowBytes = std::size_t{sourceWidth} * 4;
    if (shrinking) {
        row.resize(rowBytes);
        shrink.emplace(sourceWidth, sourceHeight, outWidth, outHeight);
    }
    for (png_uint_32 y = 0; y < sourceHeight; ++y) {
        if (!shrinking && !RowDownscaler::tryGrowTo(pixels, (std::size_t{y} + 1) * rowBytes, rowBytes * sourceHeight)) {
            png_destroy_read_struct(&png, &info, nullptr);
            return {{}, ImageError::make(ImageError::Code::TooManyPixels, "PNG: not enough memory for the pixels")};
        }
        std::uint8_t* target = shrinking ? row.data() : pixels.data() + std::size_t{y} * rowBytes;
        png_read_row(png, target, nullptr);
        if (shrinking) shrink->addRow(target);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (shrinking) {
        auto shrunk = shrink->take();
        if (!shrunk) return {{}, ImageError::make(ImageError::Code::TooManyPixels, "PNG: not enough memory for the pixels")};
        pixels = std::move(*shrunk);
    }
    return {ui::Image::fromPixels(static_cast<int>(outWidth), static_cast<int>(outHeight), std::move(pixels), scale,
                                  hasAlpha),
            std::nullopt};
}

std::uint32_t read32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Deflate gives at most 1032 bytes for one (a 258-byte match in two bits): a frame whose pixel
// data could not come out of the file's image chunks is refused before anything of its size is
// allocated. The bytes start with a header libpng has read.
bool dataCanHoldFrame(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    if (bytes.size() < 33) return false;
    const unsigned depth = bytes[24];
    unsigned channels = 1;
    switch (bytes[25]) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
    }
    std::uint64_t compressed = 0;
    for (std::size_t at = 8; bytes.size() - at >= 12;) {
        const std::uint32_t length = read32(bytes.data() + at);
        // A chunk that claims more than the file holds counts what it holds.
        const std::size_t present = std::min<std::size_t>(length, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) compressed += present;
        if (length > bytes.size() - at - 12) break;
        at += std::size_t{length} + 12;
    }
    const std::uint64_t frameBytes = (std::uint64_t{width} * height * depth * channels + 7) / 8;
    return frameBytes <= compressed * 1032 + 4096;
}

// Interlace method, from the header libpng has read.
bool interlaced(std::span<const std::uint8_t> bytes) { return bytes.size() > 28 && bytes[28] != 0; }

// Why a frame of this size is refused before anything of its size is allocated; none when it
// is not.
std::optional<foundation::Error> refusedFrame(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                                              std::uint32_t width, std::uint32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
    if (!limits.allowsDimensions(width, height)) {
        return ImageError::make(ImageError::Code::TooManyPixels, "PNG of " + size + " is beyond the limits");
    }
    if (!dataCanHoldFrame(bytes, width, height)) {
        return ImageError::make(ImageError::Code::Malformed, "PNG: too little data for " + size);
    }
    return std::nullopt;
}

// A whole frame of a picture whose header passed the checks: image has read it and is freed here.
ImageDecodeResult decodeWhole(std::span<const std::uint8_t> bytes, png_image& image, double scale) {
    // A transparency chunk counts as alpha, as the header reports it.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (!interlaced(bytes)) {
        const std::uint32_t width = image.width;
        const std::uint32_t height = image.height;
        png_image_free(&image);
        return readRows(bytes, width, height, scale, hasAlpha);
    }
    // Seven passes over the whole frame: it is held whole from the start.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return {{}, ImageError::make(ImageError::Code::TooManyPixels, "PNG: not enough memory for the pixels")};
    }
    // Frees the image's reading state whatever happens.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return {{}, ImageError::make(ImageError::Code::Malformed, message(image, "unreadable data"))};
    }
    return {ui::Image::fromPixels(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels),
                                  scale, hasAlpha),
            std::nullopt};
}

// The header read and checked into image; the refusal (image freed) when it does not pass.
std::optional<foundation::Error> readCheckedHeader(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                                                   png_image& image) {
    if (auto refused = ImageError::refusedBeforeDecoding(bytes.size(), limits.maxBytes, PngCodec::matches(bytes), "PNG")) {
        return refused;
    }
    if (!beginRead(image, bytes)) return ImageError::make(ImageError::Code::Malformed, message(image, "unreadable header"));
    if (auto refused = refusedFrame(bytes, limits, image.width, image.height)) {
        png_image_free(&image);
        return refused;
    }
    return std::nullopt;
}

}  // namespace

bool PngCodec::matches(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<ImageInfo> PngCodec::readInfo(std::span<const std::uint8_t> bytes) {
    if (!matches(bytes)) return std::nullopt;
    png_image image;
    if (!beginRead(image, bytes)) return std::nullopt;
    ImageInfo info;
    info.format = ImageFormat::png;
    info.width = image.width;
    info.height = image.height;
    info.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png_image_free(&image);
    return info;
}

ImageDecodeResult PngCodec::decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits, double scale) {
    png_image image;
    if (auto refused = readCheckedHeader(bytes, limits, image)) return {{}, std::move(*refused)};
    return decodeWhole(bytes, image, scale);
}

ImageDecodeResult PngCodec::decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                          std::uint32_t maxHeight, const ImageLimits& limits, double scale) {
    png_image image;
    if (auto refused = readCheckedHeader(bytes, limits, image)) return {{}, std::move(*refused)};
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    std::uint32_t fitWidth = 0;
    std::uint32_t fitHeight = 0;
    RowDownscaler::fit(width, height, maxWidth, maxHeight, fitWidth, fitHeight);
    if (fitWidth == width && fitHeight == height) return decodeWhole(bytes, image, scale);
    if (!interlaced(bytes)) {
        png_image_free(&image);
        return readRows(bytes, fitWidth, fitHeight, scale, hasAlpha);
    }
    if (std::uint64_t{width} * height > kMaxInterlacedPixels) {
        png_image_free(&image);
        return {{}, ImageError::make(ImageError::Code::TooManyPixels, "PNG: interlaced and too large to shrink")};
    }
    // Interlaced and small enough to hold whole.
    auto whole = decodeWhole(bytes, image, scale);
    if (!whole.ok() || !whole.image.pixelData()) return whole;
    RowDownscaler shrink(width, height, fitWidth, fitHeight);
    const std::uint8_t* pixels = whole.image.pixelData()->data();
    for (std::uint32_t y = 0; y < height; ++y) shrink.addRow(pixels + std::size_t{y} * width * 4);
    auto fitted = shrink.take();
    if (!fitted) return {{}, ImageError::make(ImageError::Code::TooManyPixels, "PNG: not enough memory for the pixels")};
    return {ui::Image::fromPixels(static_cast<int>(fitWidth), static_cast<int>(fitHeight), std::move(*fitted), scale,
                                  hasAlpha),
            std::nullopt};
}

ImageEncodeResult PngCodec::encode(const ui::Image& image) {
    ImageEncodeResult result;
    if (!image.hasPixels()) {
        result.error = ImageError::make(ImageError::Code::NoPixels, "PNG: the image has no bitmap");
        return result;
    }
    const std::vector<std::uint8_t>& rgba = *image.pixelData();
    std::vector<std::uint8_t> rgb;
    const void* buffer = rgba.data();
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.pixelWidth());
    png.height = static_cast<png_uint_32>(image.pixelHeight());
    if (image.hasAlpha()) {
        png.format = PNG_FORMAT_RGBA;
    } else {
        png.format = PNG_FORMAT_RGB;
        rgb.resize(rgba.size() / 4 * 3);
        for (std::size_t i = 0, o = 0; i < rgba.size(); i += 4, o += 3) {
            rgb[o] = rgba[i];
            rgb[o + 1] = rgba[i + 1];
            rgb[o + 2] = rgba[i + 2];
        }
        buffer = rgb.data();
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, buffer, 0, nullptr)) {
        result.error = ImageError::make(ImageError::Code::EncodingFailed, message(png, "cannot size the output"));
        return result;
    }
    result.data.resize(size);
    if (!png_image_write_to_memory(&png, result.data.data(), &size, 0, buffer, 0, nullptr)) {
        result.data.clear();
        result.error = ImageError::make(ImageError::Code::EncodingFailed, message(png, "cannot write"));
        return result;
    }
    result.data.resize(size);
    return result;
}

}  // namespace platform::media
