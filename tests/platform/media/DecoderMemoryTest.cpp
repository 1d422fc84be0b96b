// What a picture from outside costs on each road that decodes one, measured as the peak resident
// memory of a fresh child process around the decode: whatever allocates (libjpeg, libpng, the
// library), and nothing another test running at the same time does.
#include "MediaTestSupport.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageError.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/PngCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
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

std::size_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
    }
    return 0;
}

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

// Bytes by which the peak resident size of a child grows while it runs work.
std::size_t peakGrowthInChild(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return SIZE_MAX;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        warmUp();
        // Resets the peak to what is resident now.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const std::size_t before = statusKilobytes("VmHWM:");
        work();
        const std::size_t growth = (statusKilobytes("VmHWM:") - before) * 1024;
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

}  // namespace
