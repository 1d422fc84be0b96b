/*
 * Routes image work to the JPEG or PNG codec by looking at the data's first bytes. The decoding
 * calls share one shape: sniff, pass the arguments on to the codec, or return an empty result with
 * an UnsupportedFormat error. The file variants go through decodeOpenFile, which checks the size,
 * opens the file and hands an ImageSource to a lambda holding the same switch. Nothing is kept
 * between calls.
 */
#include "platform/media/ImageCodec.h"

#include "platform/media/ImageError.h"
#include "platform/media/ImageSource.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/PngCodec.h"

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace platform::media {

// The first codec that recognises the bytes decides. Unknown is an ordinary answer, which callers
// turn into an empty result or an error.
ImageFormat ImageCodec::sniff(std::span<const std::uint8_t> bytes) {
    if (JpegCodec::matches(bytes)) return ImageFormat::jpeg;
    if (PngCodec::matches(bytes)) return ImageFormat::png;
    return ImageFormat::unknown;
}

std::optional<ImageInfo> ImageCodec::readInfo(std::span<const std::uint8_t> bytes) {
    ImageSource source(bytes);
    return readInfo(source);
}

std::optional<ImageInfo> ImageCodec::readInfo(ImageSource& source) {
    // Sniffing and reading use the same source, so this relies on head() leaving the read position
    // where it was.
    switch (sniff(source.head())) {
    case ImageFormat::jpeg: return JpegCodec::readInfo(source);
    case ImageFormat::png: return PngCodec::readInfo(source);
    case ImageFormat::unknown: break;
    }
    // Unlike the decoding calls, this gives no reason for the failure.
    return std::nullopt;
}

// The byte count is not compared with the limits here; they go to the codec as they are.
ImageDecodeResult ImageCodec::decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits, double scale) {
    switch (sniff(bytes)) {
    case ImageFormat::jpeg: return JpegCodec::decode(bytes, limits, scale);
    case ImageFormat::png: return PngCodec::decode(bytes, limits, scale);
    // Each enumerator has a case and there is no default, so a compiler can warn here when a
    // format is added.
    case ImageFormat::unknown: break;
    }
    return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "neither JPEG nor PNG")};
}

ImageDecodeResult ImageCodec::decodeCovering(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                             std::uint32_t height, const ImageLimits& limits) {
    // A source on this frame lives long enough, because decoding ends before the return.
    ImageSource source(bytes);
    return decodeCovering(source, width, height, limits);
}

ImageDecodeResult ImageCodec::decodeCovering(ImageSource& source, std::uint32_t width, std::uint32_t height,
                                             const ImageLimits& limits) {
    switch (sniff(source.head())) {
    case ImageFormat::jpeg: return JpegCodec::decodeCovering(source, width, height, limits);
    // Width and height are dropped for PNG: asking for 100 x 100 of a 3000 x 2000 picture gives
    // 3000 x 2000 pixels.
    case ImageFormat::png: return PngCodec::decode(source, limits);
    case ImageFormat::unknown: break;
    }
    return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "neither JPEG nor PNG")};
}

ImageDecodeResult ImageCodec::decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                            std::uint32_t maxHeight, const ImageLimits& limits, double scale) {
    switch (sniff(bytes)) {
    case ImageFormat::jpeg: return JpegCodec::decodeFitting(bytes, maxWidth, maxHeight, limits, scale);
    case ImageFormat::png: return PngCodec::decodeFitting(bytes, maxWidth, maxHeight, limits, scale);
    case ImageFormat::unknown: break;
    }
    return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "neither JPEG nor PNG")};
}

ImageDecodeResult ImageCodec::decodeFileFitting(const std::filesystem::path& path, std::uint32_t maxWidth,
                                                std::uint32_t maxHeight, const ImageLimits& limits, double scale) {
    // Capturing by reference holds because decodeOpenFile calls the lambda before it returns and
    // does not keep it.
    return decodeOpenFile(path, limits, [&](ImageSource& source) -> ImageDecodeResult {
        switch (sniff(source.head())) {
        case ImageFormat::jpeg: return JpegCodec::decodeFitting(source, maxWidth, maxHeight, limits, scale);
        case ImageFormat::png: return PngCodec::decodeFitting(source, maxWidth, maxHeight, limits, scale);
        case ImageFormat::unknown: break;
        }
        return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "neither JPEG nor PNG")};
    });
}

ImageDecodeResult ImageCodec::decodeFile(const std::filesystem::path& path, const ImageLimits& limits, double scale) {
    return decodeOpenFile(path, limits, [&](ImageSource& source) -> ImageDecodeResult {
        switch (sniff(source.head())) {
        case ImageFormat::jpeg: return JpegCodec::decode(source, limits, scale);
        case ImageFormat::png: return PngCodec::decode(source, limits, scale);
        case ImageFormat::unknown: break;
        }
        return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "neither JPEG nor PNG")};
    });
}

ImageDecodeResult ImageCodec::decodeOpenFile(const std::filesystem::path& path, const ImageLimits& limits,
                                             const std::function<ImageDecodeResult(ImageSource&)>& decodeSource) {
    std::error_code error;
    // With the error_code overload a missing file becomes a ReadFailed result, not an exception.
    const auto size = std::filesystem::file_size(path, error);
    // The message names the last path component, leaving the directories out.
    if (error) return {{}, ImageError::make(ImageError::Code::ReadFailed, "cannot read " + path.filename().string())};
    // A file of exactly maxBytes passes: by default 67,108,864 bytes are taken and one more is
    // refused.
    if (size > limits.maxBytes) {
        return {{}, ImageError::make(ImageError::Code::TooManyBytes, path.filename().string() + " of " +
                                                                         std::to_string(size) +
                                                                         " bytes is beyond the limit")};
    }
    // Declared before the source, so it is closed after the source is gone, on each way out.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {{}, ImageError::make(ImageError::Code::ReadFailed, "cannot read " + path.filename().string())};
    ImageSource source(file.get(), static_cast<std::size_t>(size));
    return decodeSource(source);
}

// quality has no effect on PNG; unknown is refused, as it names no encoder.
ImageEncodeResult ImageCodec::encode(const ui::Image& image, ImageFormat format, double quality) {
    switch (format) {
    case ImageFormat::jpeg: return JpegCodec::encode(image, quality);
    case ImageFormat::png: return PngCodec::encode(image);
    case ImageFormat::unknown: break;
    }
    return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "no encoder for that format")};
}

}  // namespace platform::media
