#include "platform/media/JpegCodec.h"

#include "platform/media/ImageError.h"
#include "platform/media/ImageProcessing.h"
#include "platform/media/ImageSource.h"
#include "platform/media/RowDownscaler.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace platform::media {

namespace {

// A progressive file may hold thousands of tiny scans, each a full pass over the image:
// more than this is an attack, not a photo.
constexpr int kMaxScans = 500;

// libjpeg reports fatal errors by calling error_exit, which must not return: it jumps back
// to the setjmp of the call that started the work. Only C frames (libjpeg's) are skipped,
// and the functions that set the jump declare every C++ object before it.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    // With nowhere to spill to, a file that needs more than the memory cap ends here.
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE || cinfo->err->msg_code == JERR_OUT_OF_MEMORY) {
        std::snprintf(manager->message, sizeof manager->message, "needs more memory than a picture may take");
        std::longjmp(manager->jump, 1);
    }
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Traces are not printed.
void onOutputMessage(j_common_ptr) {}

// A warning means corrupt data or data that ends early: libjpeg would fill the rest with grey
// and call it a picture. A picture from outside is whole or refused.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void onProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(manager->message, sizeof manager->message, "too many progressive scans");
        std::longjmp(manager->jump, 1);
    }
}

void installErrorManager(jpeg_common_struct& cinfo, ErrorManager& manager) {
    cinfo.err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = onError;
    manager.pub.output_message = onOutputMessage;
    manager.pub.emit_message = onMessage;
    manager.message[0] = '\0';
}

std::uint16_t read16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>((p[1] << 8) | p[0]);
}

std::uint32_t read32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
                     : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The orientation tag (0x0112) of IFD0 in an APP1 "Exif" block; 1 when absent or unreadable.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof kExif + 8 || std::memcmp(data, kExif, sizeof kExif) != 0) return 1;
    const std::uint8_t* tiff = data + sizeof kExif;
    const std::size_t length = size - sizeof kExif;
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
        return 1;
    }
    if (read16(tiff + 2, bigEndian) != 42) return 1;
    const std::uint32_t ifd = read32(tiff + 4, bigEndian);
    if (ifd > length || length - ifd < 2) return 1;
    const std::uint16_t entries = read16(tiff + ifd, bigEndian);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (at + 12 > length) return 1;
        if (read16(tiff + at, bigEndian) != 0x0112) continue;
        const std::uint16_t type = read16(tiff + at + 2, bigEndian);
        if (type != 3) return 1;  // SHORT
        const int value = read16(tiff + at + 8, bigEndian);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

int orientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const int found = exifOrientation(marker->data, marker->data_length);
            if (found != 1) return found;
        }
    }
    return 1;
}

// Adobe CMYK JPEGs store inverted ink values; this gives plain RGB from them.
void cmykToRgba(const std::uint8_t* cmyk, std::size_t pixels, std::uint8_t* rgba) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgba += 4) {
        const unsigned k = cmyk[3];
        rgba[0] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
        rgba[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
        rgba[2] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
        rgba[3] = 255;
    }
}

enum class Stage { headerOnly, pixels };

// One decompression, up to the header or to the pixels. Every C++ object lives before the
// setjmp; after a jump only plain data is read.
// The largest DCT reduction (1/2, 1/4, 1/8) whose output still covers the upright size asked
// for; 1 when none is asked or none fits.
unsigned reductionCovering(const jpeg_decompress_struct& cinfo, int orientation, std::uint32_t coverWidth,
                           std::uint32_t coverHeight) {
    if (coverWidth == 0 || coverHeight == 0) return 1;
    // Orientations 5 to 8 turn the picture a quarter: its stored width becomes its upright height.
    if (orientation >= 5) std::swap(coverWidth, coverHeight);
    for (unsigned denominator : {8u, 4u, 2u}) {
        const std::uint64_t width = (std::uint64_t{cinfo.image_width} + denominator - 1) / denominator;
        const std::uint64_t height = (std::uint64_t{cinfo.image_height} + denominator - 1) / denominator;
        if (width >= coverWidth && height >= coverHeight) return denominator;
    }
    return 1;
}

// What the pixels are decoded for: to cover a size (reduced in the DCT only), or to fit in one
// (reduced in the DCT, then averaged row by row, never holding the frame the DCT gives).
struct Target {
    std::uint32_t coverWidth = 0;
    std::uint32_t coverHeight = 0;
    std::uint32_t fitWidth = 0;  // 0: no bound
    std::uint32_t fitHeight = 0;
};

ImageDecodeResult run(ImageSource& source, const ImageLimits& limits, double scale, Stage stage, ImageInfo& info,
                      const Target& target = {}) {
    ImageDecodeResult result;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> cmykRow;
    std::vector<std::uint8_t> sourceRow;
    std::optional<RowDownscaler> shrink;
    jpeg_decompress_struct cinfo{};
    ErrorManager manager{};
    jpeg_progress_mgr progress{};
    installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), manager);

    if (setjmp(manager.jump)) {
        jpeg_destroy_decompress(&cinfo);
        result.error = ImageError::make(ImageError::Code::Malformed, std::string("JPEG: ") + manager.message);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    // Without a place to spill to, libjpeg refuses (an error, not a picture) a file whose whole-
    // picture buffers would pass this, before it allocates them.
    cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxDecoderMemory);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
    // A file is read in small chunks as the decoder asks: what follows the picture is never read.
    if (source.file()) {
        jpeg_stdio_src(&cinfo, source.file());
    } else {
        jpeg_mem_src(&cinfo, source.bytes().data(), static_cast<unsigned long>(source.bytes().size()));
    }
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    info.format = ImageFormat::jpeg;
    info.width = cinfo.image_width;
    info.height = cinfo.image_height;
    info.hasAlpha = false;
    info.orientation = orientationOf(cinfo);
    if (stage == Stage::headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return result;
    }
    if (!limits.allowsDimensions(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        result.error = ImageError::make(ImageError::Code::TooManyPixels,
                                        "JPEG of " + std::to_string(cinfo.image_width) + "x" +
                                            std::to_string(cinfo.image_height) + " pixels is beyond the limits");
        return result;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Orientations 5 to 8 turn the picture a quarter: its stored width is its upright height.
    const bool turned = info.orientation >= 5;
    std::uint32_t fitWidth = cinfo.image_width;
    std::uint32_t fitHeight = cinfo.image_height;
    std::uint32_t coverWidth = target.coverWidth;
    std::uint32_t coverHeight = target.coverHeight;
    if (target.fitWidth != 0 && target.fitHeight != 0) {
        RowDownscaler::fit(cinfo.image_width, cinfo.image_height, turned ? target.fitHeight : target.fitWidth,
                           turned ? target.fitWidth : target.fitHeight, fitWidth, fitHeight);
        coverWidth = turned ? fitHeight : fitWidth;
        coverHeight = turned ? fitWidth : fitHeight;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = reductionCovering(cinfo, info.orientation, coverWidth, coverHeight);
    jpeg_calc_output_dimensions(&cinfo);
    const bool shrinking = fitWidth < cinfo.output_width || fitHeight < cinfo.output_height;
    const std::size_t width = shrinking ? std::min<std::size_t>(fitWidth, cinfo.output_width) : cinfo.output_width;
    const std::size_t height = shrinking ? std::min<std::size_t>(fitHeight, cinfo.output_height) : cinfo.output_height;
    try {
        if (shrinking) {
            shrink.emplace(cinfo.output_width, cinfo.output_height, static_cast<std::uint32_t>(width),
                           static_cast<std::uint32_t>(height));
            sourceRow.resize(std::size_t{cinfo.output_width} * 4);
        }
        if (cmyk) cmykRow.resize(std::size_t{cinfo.output_width} * 4);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        result.error = ImageError::make(ImageError::Code::TooManyPixels, "JPEG: not enough memory for the pixels");
        return result;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken row by row as data arrives, so a file that ends early never costs the frame
        // its header claims.
        if (!shrinking && !RowDownscaler::tryGrowTo(pixels, pixels.size() + width * 4, width * height * 4)) {
            jpeg_destroy_decompress(&cinfo);
            result.error = ImageError::make(ImageError::Code::TooManyPixels, "JPEG: not enough memory for the pixels");
            return result;
        }
        std::uint8_t* row = shrinking ? sourceRow.data()
                                      : pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * width * 4;
        JSAMPROW line = cmyk ? cmykRow.data() : row;
        jpeg_read_scanlines(&cinfo, &line, 1);
        if (cmyk) cmykToRgba(cmykRow.data(), cinfo.output_width, row);
        if (shrinking) shrink->addRow(row);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (shrinking) {
        auto shrunk = shrink->take();
        if (!shrunk) {
            result.error = ImageError::make(ImageError::Code::TooManyPixels, "JPEG: not enough memory for the pixels");
            return result;
        }
        pixels = std::move(*shrunk);
    }

    result.image = ImageProcessing::oriented(
        ui::Image::fromPixels(static_cast<int>(width), static_cast<int>(height), std::move(pixels), scale, false),
        info.orientation);
    return result;
}

struct CompressJob {
    const std::uint8_t* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    bool alpha = false;
    int percent = 100;
    std::uint8_t* row = nullptr;  // width * 4 bytes when alpha
};

struct CompressOutput {
    unsigned char* data = nullptr;  // malloc'd by libjpeg, also after a failure
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

// Plain data only: nothing here needs a destructor when libjpeg jumps back.
bool compress(const CompressJob& job, CompressOutput& output) {
    jpeg_compress_struct cinfo{};
    ErrorManager manager{};
    installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), manager);
    if (setjmp(manager.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::memcpy(output.message, manager.message, sizeof output.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &output.data, &output.size);
    cinfo.image_width = static_cast<JDIMENSION>(job.width);
    cinfo.image_height = static_cast<JDIMENSION>(job.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.percent, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* source = job.pixels + static_cast<std::size_t>(cinfo.next_scanline) * job.width * 4;
        if (job.alpha) {
            // Premultiplied, as a bitmap context holds it: transparent parts turn black.
            for (std::size_t i = 0; i < job.width * 4; i += 4) {
                const unsigned a = source[i + 3];
                job.row[i] = static_cast<std::uint8_t>((source[i] * a + 127) / 255);
                job.row[i + 1] = static_cast<std::uint8_t>((source[i + 1] * a + 127) / 255);
                job.row[i + 2] = static_cast<std::uint8_t>((source[i + 2] * a + 127) / 255);
            }
            source = job.row;
        }
        // libjpeg takes rows as non-const but only reads them.
        JSAMPROW line = const_cast<std::uint8_t*>(source);
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool JpegCodec::matches(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<ImageInfo> JpegCodec::readInfo(std::span<const std::uint8_t> bytes) {
    ImageSource source(bytes);
    return readInfo(source);
}

std::optional<ImageInfo> JpegCodec::readInfo(ImageSource& source) {
    if (!matches(source.head())) return std::nullopt;
    ImageInfo info;
    const auto result = run(source, ImageLimits{}, 1.0, Stage::headerOnly, info);
    if (!result.ok()) return std::nullopt;
    return info;
}

ImageDecodeResult JpegCodec::decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits, double scale) {
    ImageSource source(bytes);
    return decode(source, limits, scale);
}

ImageDecodeResult JpegCodec::decode(ImageSource& source, const ImageLimits& limits, double scale) {
    if (auto refused = ImageError::refusedBeforeDecoding(source.size(), limits.maxBytes, matches(source.head()), "JPEG")) {
        return {{}, std::move(*refused)};
    }
    ImageInfo info;
    return run(source, limits, scale, Stage::pixels, info);
}

ImageDecodeResult JpegCodec::decodeCovering(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                            std::uint32_t height, const ImageLimits& limits) {
    ImageSource source(bytes);
    return decodeCovering(source, width, height, limits);
}

ImageDecodeResult JpegCodec::decodeCovering(ImageSource& source, std::uint32_t width, std::uint32_t height,
                                            const ImageLimits& limits) {
    if (auto refused = ImageError::refusedBeforeDecoding(source.size(), limits.maxBytes, matches(source.head()), "JPEG")) {
        return {{}, std::move(*refused)};
    }
    ImageInfo info;
    return run(source, limits, 1.0, Stage::pixels, info, Target{width, height});
}

ImageDecodeResult JpegCodec::decodeFitting(std::span<const std::uint8_t> bytes, std::uint32_t maxWidth,
                                           std::uint32_t maxHeight, const ImageLimits& limits, double scale) {
    ImageSource source(bytes);
    return decodeFitting(source, maxWidth, maxHeight, limits, scale);
}

ImageDecodeResult JpegCodec::decodeFitting(ImageSource& source, std::uint32_t maxWidth, std::uint32_t maxHeight,
                                           const ImageLimits& limits, double scale) {
    if (auto refused = ImageError::refusedBeforeDecoding(source.size(), limits.maxBytes, matches(source.head()), "JPEG")) {
        return {{}, std::move(*refused)};
    }
    ImageInfo info;
    return run(source, limits, scale, Stage::pixels, info,
               Target{0, 0, std::max<std::uint32_t>(maxWidth, 1), std::max<std::uint32_t>(maxHeight, 1)});
}

ImageEncodeResult JpegCodec::encode(const ui::Image& image, double quality) {
    ImageEncodeResult result;
    if (!image.hasPixels()) {
        result.error = ImageError::make(ImageError::Code::NoPixels, "JPEG: the image has no bitmap");
        return result;
    }
    CompressJob job;
    job.pixels = image.pixelData()->data();
    job.width = static_cast<std::size_t>(image.pixelWidth());
    job.height = static_cast<std::size_t>(image.pixelHeight());
    job.alpha = image.hasAlpha();
    job.percent =
        std::isfinite(quality) ? static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0)) : 100;
    std::vector<std::uint8_t> row(job.alpha ? job.width * 4 : 0);
    job.row = row.data();

    CompressOutput output;
    if (!compress(job, output)) {
        std::free(output.data);
        result.error = ImageError::make(ImageError::Code::EncodingFailed, std::string("JPEG: ") + output.message);
        return result;
    }
    result.data.assign(output.data, output.data + output.size);
    std::free(output.data);
    return result;
}

}  // namespace platform::media
