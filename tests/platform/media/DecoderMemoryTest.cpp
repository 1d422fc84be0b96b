// What a picture from outside costs on each road that decodes one, measured in a fresh child
// process around the decode (orvanta::testing::peakMemoryGrowth): whatever allocates (libjpeg,
// libpng, the library), and nothing another test running at the same time does.
#include "AllocationTracking.h"
#include "MediaTestSupport.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageError.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/PngCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::media::ImageCodec;
using platform::media::ImageDecodeResult;
using platform::media::ImageError;
using platform::media::ImageLimits;
using platform::media::JpegCodec;
using platform::media::PngCodec;
using Bytes = std::vector<std::uint8_t>;

// Small pictures through each decoder: the code they run is then resident, and what a test
// measures is what a picture costs, not the first use of a library.
void warmUp() {
    const auto small = orvanta::testing::gradientImage(32, 32);
    for (const auto format : {platform::media::ImageFormat::jpeg, platform::media::ImageFormat::png}) {
        const auto bytes = ImageCodec::encode(small, format).data;
        (void)ImageCodec::decode(bytes);
        (void)ImageCodec::decodeFitting(bytes, 8, 8);
    }
}

// Bytes by which what a child holds grows at its fullest while it runs work.
std::size_t peakGrowthInChild(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return SIZE_MAX;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        warmUp();
        const std::size_t growth = orvanta::testing::peakMemoryGrowth(work);
        const bool written = write(fds[1], &growth, sizeof growth) == sizeof growth;
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::size_t growth = SIZE_MAX;
    if (child < 0 || read(fds[0], &growth, sizeof growth) != sizeof growth) growth = SIZE_MAX;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return growth;
}

// A smooth colour picture written as a progressive JPEG.
Bytes progressiveJpeg(std::uint32_t width, std::uint32_t height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &data, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t x = 0; x < width; ++x) {
            row[x * 3] = static_cast<std::uint8_t>(x * 255 / width);
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::size_t{cinfo.next_scanline} * 255 / height);
            row[x * 3 + 2] = 128;
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// A whole, valid progressive JPEG of 7000 x 7000: small on disk, while its decoder needs every
// coefficient of the frame (147 MB). Made once.
const Bytes& progressiveJpeg7000() {
    static const Bytes bytes = progressiveJpeg(7000, 7000);
    return bytes;
}

// A small progressive JPEG whose frame header then claims 7000 x 7000.
Bytes progressiveJpegClaiming7000() {
    Bytes jpeg = progressiveJpeg(16, 16);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = 7000 >> 8;
            jpeg[i + 6] = 7000 & 0xFF;
            jpeg[i + 7] = 7000 >> 8;
            jpeg[i + 8] = 7000 & 0xFF;
            break;
        }
    }
    return jpeg;
}

// A small real picture whose header then claims 7000 x 7000: refused once its data runs out.
Bytes jpegClaiming7000() {
    return orvanta::testing::declaringJpegSize(
        JpegCodec::encode(orvanta::testing::solidImage(16, 16, 10, 20, 30), 0.8).data, 7000, 7000);
}

// A real PNG of 1000 x 1000 cut in its image data: a truncated file.
Bytes pngCut() {
    static const Bytes bytes = [] {
        const auto whole = PngCodec::encode(orvanta::testing::solidImage(1000, 1000, 10, 20, 30)).data;
        return Bytes(whole.begin(), whole.begin() + 600);
    }();
    return bytes;
}

void appendTo(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// The picture as an interlaced (Adam7) RGBA PNG, which the library never writes.
Bytes interlacedPng(const platform::ui::Image& image) {
    Bytes out;
    std::vector<png_bytep> rows;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "cannot write the interlaced PNG";
        return {};
    }
    const auto width = static_cast<png_uint_32>(image.pixelWidth());
    const auto height = static_cast<png_uint_32>(image.pixelHeight());
    auto* pixels = const_cast<std::uint8_t*>(image.pixelData()->data());
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(pixels + std::size_t{y} * width * 4);
    png_set_write_fn(png, &out, appendTo, flushNothing);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A real interlaced PNG of 2000 x 2000: 16 MB of pixels, about 100 KB as a file. Made once.
const Bytes& interlacedPng2000() {
    static const Bytes bytes = interlacedPng(orvanta::testing::gradientImage(2000, 2000));
    return bytes;
}

// The same cut at 40 KB: a truncated file whose data runs out part-way through its passes.
Bytes interlacedPngCut() {
    const Bytes& whole = interlacedPng2000();
    EXPECT_GT(whole.size(), 80u * 1024);
    return Bytes(whole.begin(), whole.begin() + std::min<std::size_t>(40 * 1024, whole.size()));
}

// Every road a received picture takes: the full image, the screen-sized and the thumbnail-sized
// decode, the reduced decode of a photo being sent, and the same from a file.
struct Road {
    const char* what;
    std::function<ImageDecodeResult(const Bytes&, const std::filesystem::path&)> decode;
};

std::vector<Road> roads() {
    return {
        {"full image", [](const Bytes& b, const std::filesystem::path&) { return ImageCodec::decode(b); }},
        {"screen size", [](const Bytes& b, const std::filesystem::path&) { return ImageCodec::decodeFitting(b, 2400, 2400); }},
        {"thumbnail", [](const Bytes& b, const std::filesystem::path&) { return ImageCodec::decodeFitting(b, 240, 240); }},
        {"covering", [](const Bytes& b, const std::filesystem::path&) { return ImageCodec::decodeCovering(b, 240, 240); }},
        {"file", [](const Bytes&, const std::filesystem::path& p) { return ImageCodec::decodeFile(p); }},
        {"file at screen size",
         [](const Bytes&, const std::filesystem::path& p) { return ImageCodec::decodeFileFitting(p, 2400, 2400); }},
    };
}

void expectRefusedCheaply(const char* what, const Bytes& bytes, std::size_t bound) {
    orvanta::testing::TemporaryDirectory folder;
    const auto path = folder.path() / "picture";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    for (const Road& road : roads()) {
        ImageDecodeResult inParent = road.decode(bytes, path);
        ASSERT_FALSE(inParent.ok()) << what << " on " << road.what;
        EXPECT_EQ(inParent.error->domain(), ImageError::Domain);
        const std::size_t growth = peakGrowthInChild([&] { (void)road.decode(bytes, path); });
        EXPECT_LT(growth, bound) << what << " on " << road.what << ": " << growth << " bytes";
    }
}

TEST(DecoderMemoryTest, AWholeProgressive7000x7000JpegIsRefusedOnEveryRoadWithoutHoldingItsCoefficients) {
    const Bytes& jpeg = progressiveJpeg7000();
    ASSERT_LT(jpeg.size(), std::size_t{2} << 20);
    // The reference: the same file with the cap lifted needs the whole coefficient frame.
    ImageLimits uncapped;
    uncapped.maxDecoderMemory = 0;
    const std::size_t whole = peakGrowthInChild([&] { (void)JpegCodec::decodeFitting(jpeg, 240, 240, uncapped); });
    EXPECT_GT(whole, std::size_t{64} << 20);
    std::printf("[ measure ] progressive 7000x7000 JPEG (%zu bytes), uncapped thumbnail decode: %zu MB\n",
                jpeg.size(), whole >> 20);
    expectRefusedCheaply("progressive 7000 x 7000 JPEG", jpeg, std::size_t{10} << 20);
}

TEST(DecoderMemoryTest, ASmallFileClaimingALargePictureCostsUnder2MBOnEveryRoad) {
    const Bytes jpeg = jpegClaiming7000();
    ASSERT_LT(jpeg.size(), 1024u);
    expectRefusedCheaply("JPEG claiming 7000 x 7000", jpeg, std::size_t{2} << 20);
    const Bytes progressive = progressiveJpegClaiming7000();
    ASSERT_LT(progressive.size(), 2048u);
    expectRefusedCheaply("progressive JPEG claiming 7000 x 7000", progressive, std::size_t{2} << 20);
    expectRefusedCheaply("PNG of 1000 x 1000 cut short", pngCut(), std::size_t{2} << 20);
}

TEST(DecoderMemoryTest, AnInterlacedPngCutShortIsRefusedOnEveryRoadBeforeItsFrameIsTaken) {
    const Bytes cut = interlacedPngCut();
    ASSERT_EQ(cut.size(), 40u * 1024);
    // 2000 x 2000 stays under the pixels an interlaced picture may be shrunk from: every road
    // reads its data, and none may take the 16 MB frame before the data is known to fill it,
    // not even untouched.
    expectRefusedCheaply("interlaced PNG of 2000 x 2000 cut at 40 KB", cut, std::size_t{2} << 20);
    orvanta::testing::TemporaryDirectory folder;
    const auto path = folder.path() / "picture";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()),
                                                static_cast<std::streamsize>(cut.size()));
    for (const Road& road : roads()) {
        orvanta::testing::startTrackingAllocations();
        const auto decoded = road.decode(cut, path);
        const std::size_t largest = orvanta::testing::stopTrackingAllocations();
        EXPECT_FALSE(decoded.ok()) << road.what;
        EXPECT_LT(largest, std::size_t{2} << 20) << road.what << ": an allocation of " << largest << " bytes";
    }
    // Whole, the same file is a picture: shrunk, it gives what the plain PNG gives.
    const auto interlaced = ImageCodec::decodeFitting(interlacedPng2000(), 240, 240);
    ASSERT_TRUE(interlaced.ok()) << interlaced.error->localizedDescription();
    const auto plain = ImageCodec::decodeFitting(PngCodec::encode(orvanta::testing::gradientImage(2000, 2000)).data, 240, 240);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*interlaced.image.pixelData(), *plain.image.pixelData());
}

TEST(DecoderMemoryTest, ASmallPictureFollowedBy60MBDecodesOnEveryRoadAndCostsUnder10MB) {
    const auto source = orvanta::testing::gradientImage(64, 48);
    const struct {
        const char* what;
        Bytes bytes;
        int tolerance;  // per channel, against the picture written
    } pictures[] = {
        {"JPEG", JpegCodec::encode(source, 0.95).data, 12},
        {"PNG", PngCodec::encode(source).data, 0},
        {"interlaced PNG", interlacedPng(source), 0},
    };
    for (const auto& picture : pictures) {
        orvanta::testing::TemporaryDirectory folder;
        const auto path = folder.path() / "picture";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
        // Zeros after the picture, as much as a file may hold short of the limit.
        std::filesystem::resize_file(path, picture.bytes.size() + (std::size_t{60} << 20));
        for (const Road& road : roads()) {
            const ImageDecodeResult decoded = road.decode(picture.bytes, path);
            ASSERT_TRUE(decoded.ok()) << picture.what << " on " << road.what << ": "
                                      << decoded.error->localizedDescription();
            ASSERT_EQ(decoded.image.pixelWidth(), 64) << picture.what << " on " << road.what;
            ASSERT_EQ(decoded.image.pixelHeight(), 48) << picture.what << " on " << road.what;
            EXPECT_LE(orvanta::testing::maxChannelDifference(decoded.image, source), picture.tolerance)
                << picture.what << " on " << road.what;
            const std::size_t growth = peakGrowthInChild([&] { (void)road.decode(picture.bytes, path); });
            EXPECT_LT(growth, std::size_t{10} << 20) << picture.what << " on " << road.what << ": " << growth << " bytes";
        }
    }
    // Shrunk, the interlaced picture gives what the plain one gives.
    const auto plain = ImageCodec::decodeFitting(pictures[1].bytes, 32, 32);
    const auto interlaced = ImageCodec::decodeFitting(pictures[2].bytes, 32, 32);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(interlaced.ok());
    ASSERT_EQ(interlaced.image.pixelWidth(), 32);
    ASSERT_EQ(interlaced.image.pixelHeight(), 24);
    EXPECT_EQ(*interlaced.image.pixelData(), *plain.image.pixelData());
}

}  // namespace
