#include "platform/media/ImageCodec.h"

#include "platform/media/ImageError.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/PngCodec.h"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace platform::media {

ImageFormat ImageCodec::sniff(std::span<const std::uint8_t> bytes) {
    if (JpegCodec::matches(bytes)) return ImageFormat::jpeg;
    if (PngCodec::matches(bytes)) return ImageFormat::png;
    return ImageFormat::unknown;
}

std::optional<ImageInfo> ImageCodec::readInfo(std::span<const std::uint8_t> bytes) {
    switch (sniff(bytes)) {
    case ImageFormat::jpeg: return JpegCodec::readInfo(bytes);
    case ImageFormat::png: return PngCodec::readInfo(bytes);
    case ImageFormat::unknown: break;
    }
    return std::nullopt;
}

ImageDecodeResult ImageCodec::decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits, double scale) {
    switch (sniff(bytes)) {
    case ImageFormat::jpeg: return JpegCodec::decode(bytes, limits, scale);
    case ImageFormat::png: return PngCodec::decode(bytes, limits, scale);
    case ImageFormat::unknown: break;
    }
    return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "neither JPEG nor PNG")};
}

ImageDecodeResult ImageCodec::decodeCovering(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                             std::uint32_t height, const ImageLimits& limits) {
    if (sniff(bytes) == ImageFormat::jpeg) return JpegCodec::decodeCovering(bytes, width, height, limits);
    return decode(bytes, limits);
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
    std::vector<std::uint8_t> bytes;
    if (auto error = readFile(path, limits, bytes)) return {{}, std::move(error)};
    return decodeFitting(bytes, maxWidth, maxHeight, limits, scale);
}

ImageDecodeResult ImageCodec::decodeFile(const std::filesystem::path& path, const ImageLimits& limits, double scale) {
    std::vector<std::uint8_t> bytes;
    if (auto error = readFile(path, limits, bytes)) return {{}, std::move(error)};
    return decode(bytes, limits, scale);
}

std::optional<foundation::Error> ImageCodec::readFile(const std::filesystem::path& path, const ImageLimits& limits,
                                                       std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return ImageError::make(ImageError::Code::ReadFailed, "cannot read " + path.filename().string());
    if (size > limits.maxBytes) {
        return ImageError::make(ImageError::Code::TooManyBytes,
                                path.filename().string() + " of " + std::to_string(size) + " bytes is beyond the limit");
    }
    std::ifstream in(path, std::ios::binary);
    bytes.resize(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return ImageError::make(ImageError::Code::ReadFailed, "cannot read " + path.filename().string());
    }
    return std::nullopt;
}

ImageEncodeResult ImageCodec::encode(const ui::Image& image, ImageFormat format, double quality) {
    switch (format) {
    case ImageFormat::jpeg: return JpegCodec::encode(image, quality);
    case ImageFormat::png: return PngCodec::encode(image);
    case ImageFormat::unknown: break;
    }
    return {{}, ImageError::make(ImageError::Code::UnsupportedFormat, "no encoder for that format")};
}

}  // namespace platform::media
