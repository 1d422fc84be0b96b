#include "platform/media/PngCodec.h"

#include "platform/media/ImageError.h"

#include <cstring>
#include <new>
#include <string>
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
    if (bytes.size() > limits.maxBytes) {
        return {{}, ImageError::make(ImageError::Code::TooManyBytes,
                                     "PNG of " + std::to_string(bytes.size()) + " bytes is beyond the limit")};
    }
    if (!matches(bytes)) return {{}, ImageError::make(ImageError::Code::Malformed, "not a PNG")};
    png_image image;
    if (!beginRead(image, bytes)) {
        return {{}, ImageError::make(ImageError::Code::Malformed, message(image, "unreadable header"))};
    }
    if (!limits.allowsDimensions(image.width, image.height)) {
        const std::string text = "PNG of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                 " pixels is beyond the limits";
        png_image_free(&image);
        return {{}, ImageError::make(ImageError::Code::TooManyPixels, text)};
    }
    // A transparency chunk counts as alpha, as the header reports it.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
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
