/*
 * Decodes PNG data to RGBA pixels, shrunk to fit a box if asked, reads header facts, and encodes
 * images back to PNG. The decode and info calls end in read(), which runs libpng once over an
 * ImageSource in one of three modes. A picture that is not interlaced needs one run and is shrunk
 * row by row. An interlaced one is first read through without a frame, then the source is rewound
 * and read again into a full frame, which decodeSource shrinks afterwards. Encoding takes a
 * separate path through libpng's simplified png_image interface.
 */
#include "platform/media/PngCodec.h"

#include "platform/media/ImageError.h"
#include "platform/media/ImageSource.h"
#include "platform/media/RowDownscaler.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

namespace platform::media {

namespace {

// libpng leaves its text in the image struct; the fallback is used when that text is empty.
std::string message(const png_image& image, const char* fallback) {
    return std::string("PNG: ") + (image.message[0] ? image.message : fallback);
}

// An interlaced picture comes in seven passes over the whole frame, so it cannot be shrunk
// row by row: it is decoded whole only up to this many pixels.
constexpr std::uint64_t kMaxInterlacedPixels = 4'000'000;

void readFromSource(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<ImageSource*>(png_get_io_ptr(png));
    // libpng expects the callback to deliver the full length, so a short read has to end the run:
    // png_error does not return but jumps to the setjmp in read().
    if (source->read(out, length) != length) png_error(png, "data ends early");
}

// Stores the text in the string that read() registered as error pointer, then jumps. libpng
// requires that an error handler never returns to it.
[[noreturn]] void onError(png_structp png, png_const_charp text) {
    auto* message = static_cast<std::string*>(png_get_error_ptr(png));
    if (message) *message = text ? text : "unreadable data";
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to stderr, as it does by default.
void onWarning(png_structp, png_const_charp) {}

// What the header says.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    // A transparency chunk counts as alpha.
    bool hasAlpha = false;
};

enum class Mode {
    header,  // the header alone
    // The picture, shrunk to the size asked for as its rows are read. An interlaced one is only
    // read through to its end, keeping one row: its frame is filled by a second read (frame)
    // once the data is known to fill it, so a file cut short never costs its frame.
    decode,
    frame  // an interlaced picture whose data reads through, whole
};

// One read of the data through libpng. libpng jumps back here on an error: every C++ object
// lives before the setjmp. fitWidth and fitHeight bound the picture (0: no bound).
ImageDecodeResult read(ImageSource& source, const ImageLimits& limits, Mode mode, std::uint32_t fitWidth,
                       std::uint32_t fitHeight, double scale, Header& header) {
    std::string message;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> pixels;
    std::optional<RowDownscaler> shrink;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
    if (!png) return {{}, ImageError::make(ImageError::Code::Malformed, "PNG: no reader")};
    png_infop info = png_create_info_struct(png);
    // This branch serves two cases: the info struct could not be made, or a later libpng call
    // failed and jumped back here. Both free the reader, and the registered message says what went
    // wrong if libpng gave a reason.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return {{}, ImageError::make(ImageError::Code::Malformed, "PNG: " + (message.empty() ? "unreadable data" : message))};
    }
    png_set_read_fn(png, &source, readFromSource);
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // The color type alone misses palette, gray and RGB pictures whose transparency sits in a tRNS
    // chunk, which the expansion below turns into an alpha channel.
    header.hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                      png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const std::uint32_t width = header.width;
    const std::uint32_t height = header.height;
    // Early exits below this point must free the reader themselves, since it is not held by an
    // owning object. This helper does so and reports TooManyPixels, for exceeded limits and failed
    // allocations alike.
    auto refuse = [&](const std::string& why) -> ImageDecodeResult {
        png_destroy_read_struct(&png, &info, nullptr);
        return {{}, ImageError::make(ImageError::Code::TooManyPixels, why)};
    };
    // Returns before the limit check, so header facts are available even for a picture too large
    // to decode.
    if (mode == Mode::header) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    if (!limits.allowsDimensions(width, height)) {
        return refuse("PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels is beyond the limits");
    }
    std::uint32_t outWidth = width;
    std::uint32_t outHeight = height;
    if (fitWidth != 0 && fitHeight != 0) RowDownscaler::fit(width, height, fitWidth, fitHeight, outWidth, outHeight);
    const bool shrinking = outWidth != width || outHeight != height;
    // The bound applies only when shrinking: 2000x2000 is exactly 4,000,000 pixels and passes,
    // 2001x2000 is 4,002,000 and is refused. Multiplying in 64 bits keeps the product from
    // wrapping.
    if (header.interlaced && shrinking && std::uint64_t{width} * height > kMaxInterlacedPixels) {
        return refuse("PNG: interlaced and too large to shrink");
    }
    // These transforms bring each PNG layout to 8-bit RGBA: palettes, low-bit gray and tRNS are
    // expanded, 16-bit samples cut to 8, gray spread to three channels, and an opaque fourth byte
    // added where there is no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Must come before png_read_update_info, which fixes the row layout from the transforms
    // requested so far.
    const int passes = header.interlaced ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    const std::size_t rowBytes = std::size_t{width} * 4;
    // The buffers below are sized from rowBytes, so a different layout would make libpng write
    // past them. A width of 100 must give 400 bytes.
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");

    if (header.interlaced) {
        if (mode == Mode::decode) {
            // Every pass read into one row and dropped: only a whole picture gets its frame.
            if (!RowDownscaler::tryGrowTo(row, rowBytes, rowBytes)) return refuse("PNG: not enough memory for a row");
            for (int pass = 0; pass < passes; ++pass) {
                for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
            }
        } else {
            if (!RowDownscaler::tryGrowTo(pixels, rowBytes * height, rowBytes * height)) {
                return refuse("PNG: not enough memory for the pixels");
            }
            for (int pass = 0; pass < passes; ++pass) {
                // Each pass fills in only its own pixels, so all passes must write to the same
                // frame.
                for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + std::size_t{y} * rowBytes, nullptr);
            }
        }
        // Reads on to the end of the file's chunks, so data that breaks off after the last row
        // still counts as an error.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        // A result without image or error tells decodeSource that the data reads through and the
        // frame run may follow.
        if (mode == Mode::decode) return {};
        return {ui::Image::fromPixels(static_cast<int>(width), static_cast<int>(height), std::move(pixels), scale,
                                      header.hasAlpha),
                std::nullopt};
    }

    // Rows shrunk as they are read, or kept as they come when that is the picture's size, taken
    // as they arrive: a file cut short costs the rows it held.
    if (shrinking) {
        if (!RowDownscaler::tryGrowTo(row, rowBytes, rowBytes)) return refuse("PNG: not enough memory for a row");
        shrink.emplace(width, height, outWidth, outHeight);
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        // Asks for one more row at a time and passes the final size along: for 100x50 the first
        // call needs 400 bytes of 20,000.
        if (!shrinking && !RowDownscaler::tryGrowTo(pixels, (std::size_t{y} + 1) * rowBytes, rowBytes * height)) {
            return refuse("PNG: not enough memory for the pixels");
        }
        // Taken anew for each row, after the growth above, because growing may move the buffer.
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
                                  header.hasAlpha),
            std::nullopt};
}

// The picture within fitWidth x fitHeight (0: whole).
ImageDecodeResult decodeSource(ImageSource& source, const ImageLimits& limits, std::uint32_t fitWidth,
                               std::uint32_t fitHeight, double scale) {
    // Byte count and signature are checked before libpng is started.
    if (auto refused =
            ImageError::refusedBeforeDecoding(source.size(), limits.maxBytes, PngCodec::matches(source.head()), "PNG")) {
        return {{}, std::move(*refused)};
    }
    Header header;
    auto result = read(source, limits, Mode::decode, fitWidth, fitHeight, scale, header);
    // Errors and finished pictures leave here; only an interlaced picture that read through goes
    // on.
    if (!result.ok() || !header.interlaced) return result;
    // The data held the whole picture: now its frame may be taken.
    if (!source.rewind()) return {{}, ImageError::make(ImageError::Code::ReadFailed, "PNG: cannot read again")};
    // Passing no bounds yields the frame at full size and keeps the interlaced shrink limit out of
    // this run; the first run has already applied it to the box asked for.
    auto whole = read(source, limits, Mode::frame, 0, 0, scale, header);
    std::uint32_t outWidth = header.width;
    std::uint32_t outHeight = header.height;
    if (fitWidth != 0 && fitHeight != 0) {
        RowDownscaler::fit(header.width, header.height, fitWidth, fitHeight, outWidth, outHeight);
    }
    // Nothing is left to shrink when the box already holds the whole picture.
    if (!whole.ok() || !whole.image.pixelData() || (outWidth == header.width && outHeight == header.height)) {
        return whole;
    }
    // The full frame stays in memory until the shrunk copy is done, which is why interlaced
    // pictures have a pixel bound when shrinking.
    RowDownscaler shrink(header.width, header.height, outWidth, outHeight);
    const std::uint8_t* pixels = whole.image.pixelData()->data();
    for (std::uint32_t y = 0; y < header.height; ++y) shrink.addRow(pixels + std::size_t{y} * header.width * 4);
    auto fitted = shrink.take();
    if (!fitted) return {{}, ImageError::make(ImageError::Code::TooManyPixels, "PNG: not enough memory for the pixels")};
    return {ui::Image::fromPixels(static_cast<int>(outWidth), static_cast<int>(outHeight), std::move(*fitted), scale,
                                  header.hasAlpha),
            std::nullopt};
}

}  // namespace

bool PngCodec::matches(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length test comes first so that memcmp never reads past a shorter span.
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<ImageInfo> PngCodec::readInfo(std::span<const std::uint8_t> bytes) {
    ImageSource source(bytes);
    return readInfo(source);
}

std::optional<ImageInfo> PngCodec::readInfo(ImageSource& source) {
    if (!matches(source.head())) return std::nullopt;
    Header header;
    // The limits and scale given here have no effect, as header mode returns before either is
    // used.
    if (!read(source, ImageLimits{}, Mode::header, 0, 0, 1.0, header).ok()) return std::nullopt;
    ImageInfo info;
    info.format = ImageFormat::png;
    info.width = header.width;
    info.height = header.height;
    info.hasAlpha = header.hasAlpha;
    return info;
}

ImageDecodeResult PngCodec::decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits, double scale) {
    ImageSource source(bytes);
    return decode(source, limits, scale);
}

ImageDecodeResult PngCodec::decode(ImageSource& source, const ImageLimits& limits, double scale) {
    // Zero bounds mean the picture keeps its size.
    return decodeSource(source, limits, 0, 0, scale);
}

ImageDecodeResult PngCodec::decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                          std::uint32_t maxHeight, const ImageLimits& limits, double scale) {
    ImageSource source(bytes);
    return decodeFitting(source, maxWidth, maxHeight, limits, scale);
}

ImageDecodeResult PngCodec::decodeFitting(ImageSource& source, std::uint32_t maxWidth, std::uint32_t maxHeight,
                                          const ImageLimits& limits, double scale) {
    // Zero would mean "no bound" further down, so a request for 0x200 becomes 1x200 instead of a
    // full-size decode.
    return decodeSource(source, limits, std::max<std::uint32_t>(maxWidth, 1), std::max<std::uint32_t>(maxHeight, 1),
                        scale);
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
        // Opaque images are written without the alpha byte: 4 pixels take 16 bytes as RGBA and 12
        // as RGB.
        rgb.resize(rgba.size() / 4 * 3);
        for (std::size_t i = 0, o = 0; i < rgba.size(); i += 4, o += 3) {
            rgb[o] = rgba[i];
            rgb[o + 1] = rgba[i + 1];
            rgb[o + 2] = rgba[i + 2];
        }
        buffer = rgb.data();
    }
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed. The row stride of 0 says that rows
    // are tightly packed.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, buffer, 0, nullptr)) {
        result.error = ImageError::make(ImageError::Code::EncodingFailed, message(png, "cannot size the output"));
        return result;
    }
    result.data.resize(size);
    if (!png_image_write_to_memory(&png, result.data.data(), &size, 0, buffer, 0, nullptr)) {
        // A failed write leaves no partial data beside the error.
        result.data.clear();
        result.error = ImageError::make(ImageError::Code::EncodingFailed, message(png, "cannot write"));
        return result;
    }
    // The second call sets size to the bytes actually written, so the buffer is cut to match.
    result.data.resize(size);
    return result;
}

}  // namespace platform::media
