/*
 * Runs the image codecs on pictures the tests generate, then on files they damage or relabel.
 * Helpers rewrite header fields in small valid files, so a file can claim a huge size or an
 * orientation while its pixel data stays the same. The tests cover round trips, error codes,
 * upright turning, and the two ways of decoding to a smaller size. Where memory matters, a decode
 * is wrapped in allocation tracking, which reports the largest single request made through
 * operator new.
 */
#include "AllocationTracking.h"
#include "MediaTestSupport.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageError.h"
#include "platform/media/ImageProcessing.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/PngCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace platform::media;
using orvanta::testing::declaringJpegSize;
using orvanta::testing::gradientImage;
using orvanta::testing::imageOf;
using orvanta::testing::maxChannelDifference;
using orvanta::testing::rgbaAt;
using orvanta::testing::solidImage;
using Bytes = std::vector<std::uint8_t>;

// Bit-by-bit form of the CRC-32 that PNG uses, starting from all ones and inverted at the end.
// Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial is
// applied only when that bit is set.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four existing bytes, most significant first, as PNG stores its numbers; at + 3 must
// lie inside the buffer.
void put32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<std::uint8_t>(v >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(v);
}

// A real small PNG whose header then claims another size (with a valid checksum).
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height) {
    // Eight signature bytes, a four-byte length and the chunk type IHDR at offset 12 put the width
    // at 16 and the height at 20. The checksum at 29 covers 17 bytes, the type and its 13 bytes of
    // data.
    Bytes bytes = PngCodec::encode(solidImage(4, 4, 10, 20, 30)).data;
    put32(bytes, 16, width);
    put32(bytes, 20, height);
    // Comes after both size fields are changed, as they are part of what it covers. With a stale
    // checksum the file would count as damaged and the size limits would not be tested.
    put32(bytes, 29, crc32(bytes.data() + 12, 17));
    return bytes;
}

// A real small JPEG whose frame header then claims another size.
Bytes jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    // The compressed data still describes 16 by 16 pixels, so only the frame header is untrue.
    return declaringJpegSize(JpegCodec::encode(solidImage(16, 16, 10, 20, 30), 0.8).data, width, height);
}

// An EXIF block carrying only the orientation, in either byte order.
Bytes withExifOrientation(Bytes jpeg, int orientation, bool bigEndian) {
    auto u16 = [bigEndian](int v) {
        return bigEndian ? Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}
                         : Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    };
    auto u32 = [bigEndian](std::uint32_t v) {
        Bytes b{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        // The bytes are laid out big-endian first and turned round for the other order.
        if (!bigEndian) std::reverse(b.begin(), b.end());
        return b;
    };
    // A minimal TIFF block: byte order mark, the number 42, the offset 8 of the first directory,
    // one entry, and 0 for no further directory. The entry has tag 0x0112, type 3 for a 16-bit
    // number, and count 1. The value fills only the first half of its four-byte field, so a zero
    // follows as padding in both byte orders.
    Bytes tiff = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    for (const Bytes& part : {u16(42), u32(8), u16(1), u16(0x0112), u16(3), u32(1), u16(orientation), u16(0), u32(0)}) {
        tiff.insert(tiff.end(), part.begin(), part.end());
    }
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two bytes but not the marker: 6 for the Exif prefix, 26
    // for the TIFF block and 2 make 34.
    const std::size_t length = payload.size() + 2;
    Bytes segment{0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    // Goes in right after the two-byte start marker, ahead of the segments the encoder wrote.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

TEST(ImageCodecTest, JpegPhotoOf4000x3000ResizedToFit800x800Is800x600) {
    const Bytes jpeg = JpegCodec::encode(gradientImage(4000, 3000), 0.9).data;
    ASSERT_FALSE(jpeg.empty());
    const auto info = ImageCodec::readInfo(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, ImageFormat::jpeg);
    EXPECT_EQ(info->width, 4000u);
    EXPECT_EQ(info->height, 3000u);

    const auto decoded = ImageCodec::decode(jpeg);
    ASSERT_TRUE(decoded.ok()) << decoded.error->localizedDescription();
    EXPECT_EQ(decoded.image.pixelWidth(), 4000);
    EXPECT_EQ(decoded.image.pixelHeight(), 3000);
    EXPECT_FALSE(decoded.image.hasAlpha());

    // The tighter ratio decides: 800 / 4000 is 0.2 and 800 / 3000 about 0.27, so both sides are
    // scaled by 0.2 and give 800 by 600.
    const auto fitted = ImageProcessing::resizeToFit(decoded.image, {800, 800});
    EXPECT_EQ(fitted.pixelWidth(), 800);
    EXPECT_EQ(fitted.pixelHeight(), 600);
    // The downscale keeps the picture: the gradient's corners stay where they were.
    EXPECT_LT(rgbaAt(fitted, 0, 0) >> 24, 16u);
    // The top byte of a packed pixel is red, which rises from left to right in the gradient; a
    // mirrored result would fail here.
    EXPECT_GT(rgbaAt(fitted, 799, 0) >> 24, 239u);
}

TEST(ImageCodecTest, JpegRoundTripKeepsThePictureWithinCompressionError) {
    const auto original = gradientImage(96, 64);
    const auto encoded = ImageCodec::encode(original, ImageFormat::jpeg, 1.0);
    ASSERT_TRUE(encoded.ok());
    const auto decoded = ImageCodec::decode(encoded.data);
    ASSERT_TRUE(decoded.ok());
    EXPECT_LE(maxChannelDifference(original, decoded.image), 40);
    // Lower quality gives fewer bytes.
    EXPECT_LT(JpegCodec::encode(original, 0.2).data.size(), encoded.data.size());
}

TEST(ImageCodecTest, JpegEncodingOfTransparentPixelsGivesBlack) {
    // White with zero alpha: the hidden colour must not show up once the format has no alpha to
    // hide it.
    const auto clear = solidImage(8, 8, 255, 255, 255, 0);
    const auto decoded = JpegCodec::decode(JpegCodec::encode(clear, 1.0).data);
    ASSERT_TRUE(decoded.ok());
    // Shifting by 8 drops the alpha byte and leaves the three colours.
    EXPECT_LE(rgbaAt(decoded.image, 4, 4) >> 8, 0x030303u);
}

TEST(ImageCodecTest, PngRoundTripIsExactAndKeepsAlphaOnlyWhenThereIsSome) {
    // Mixes partial, full and zero alpha, so the alpha channel cannot be dropped.
    const auto withAlpha = imageOf(2, 2, {0xFF000080, 0x00FF00FF, 0x0000FF00, 0x12345678}, true);
    const auto decoded = PngCodec::decode(PngCodec::encode(withAlpha).data);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded.image.hasAlpha());
    EXPECT_EQ(rgbaAt(decoded.image, 0, 0), 0xFF000080u);
    // Pixel (1, 1) is the fourth entry, as pixels are listed row by row. Its colour returns
    // exactly despite an alpha of 0x78, so nothing is lost to premultiplying.
    EXPECT_EQ(rgbaAt(decoded.image, 1, 1), 0x12345678u);

    const auto opaque = gradientImage(33, 17);
    const auto opaqueDecoded = ImageCodec::decode(ImageCodec::encode(opaque, ImageFormat::png).data);
    ASSERT_TRUE(opaqueDecoded.ok());
    EXPECT_FALSE(opaqueDecoded.image.hasAlpha());
    EXPECT_EQ(maxChannelDifference(opaque, opaqueDecoded.image), 0);
}

TEST(ImageCodecTest, EncodingAnImageWithoutPixelsIsAnError) {
    // Has a size but no pixels behind it, so a check on the dimensions alone would let it through.
    const platform::ui::Image placeholder(platform::ui::Size{10, 10});
    for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::png}) {
        const auto result = ImageCodec::encode(placeholder, format);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code(), ImageError::code(ImageError::Code::NoPixels));
    }
}

TEST(ImageCodecTest, RefusesBadInputWithTheRightError) {
    const Bytes png = PngCodec::encode(gradientImage(64, 64)).data;
    const Bytes jpeg = JpegCodec::encode(gradientImage(64, 64), 0.8).data;
    ImageLimits smallBytes;
    smallBytes.maxBytes = 100;
    struct Case {
        const char* what;
        Bytes bytes;
        ImageLimits limits;
        ImageError::Code expected;
    };
    // A valid signature settles the format, so what follows it is judged malformed, not
    // unsupported. The two size rows reach different limits: 30,000 by 1 has few pixels but a long
    // side, while 20,000 by 20,000 has shorter sides but 400 million pixels.
    const Case cases[] = {
        {"nothing", {}, {}, ImageError::Code::UnsupportedFormat},
        {"text", {'h', 'e', 'l', 'l', 'o'}, {}, ImageError::Code::UnsupportedFormat},
        {"PNG signature then garbage", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3}, {},
         ImageError::Code::Malformed},
        {"truncated PNG", Bytes(png.begin(), png.begin() + 60), {}, ImageError::Code::Malformed},
        {"JPEG start then garbage", {0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37}, {}, ImageError::Code::Malformed},
        {"JPEG header only", Bytes(jpeg.begin(), jpeg.begin() + 20), {}, ImageError::Code::Malformed},
        {"PNG beyond the byte limit", png, smallBytes, ImageError::Code::TooManyBytes},
        {"JPEG beyond the byte limit", jpeg, smallBytes, ImageError::Code::TooManyBytes},
        {"PNG side beyond the limit", pngDeclaring(30'000, 1), {}, ImageError::Code::TooManyPixels},
        {"PNG pixel count beyond the limit", pngDeclaring(20'000, 20'000), {}, ImageError::Code::TooManyPixels},
    };
    for (const Case& c : cases) {
        const auto result = ImageCodec::decode(c.bytes, c.limits);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error->domain(), ImageError::Domain) << c.what;
        EXPECT_EQ(result.error->code(), ImageError::code(c.expected)) << c.what << ": "
                                                                      << result.error->localizedDescription();
        // A failed decode must not hand out a partly filled picture beside its error.
        EXPECT_FALSE(result.image.hasPixels()) << c.what;
    }
}

// Damaged files (flipped bytes, cut short) end in an error or a picture, never in a crash;
// the sanitizer build checks the memory side of it.
TEST(ImageCodecTest, DamagedFilesEndInAnErrorOrAPicture) {
    const Bytes originals[] = {JpegCodec::encode(gradientImage(48, 40), 0.7).data,
                               PngCodec::encode(imageOf(5, 3, std::vector<std::uint32_t>(15, 0x80402010u), true)).data};
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after few steps, so they are dropped before the
        // modulo operations use the value.
        return seed >> 8;
    };
    for (const Bytes& original : originals) {
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = original;
            // Overwrites one to four bytes, at positions that may coincide.
            for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips) {
                damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next());
            }
            // One round in three is also cut to a length from 0 to one less than the full size, so
            // an empty file can occur.
            if (round % 3 == 0) damaged.resize(next() % damaged.size());
            const auto result = ImageCodec::decode(damaged);
            if (result.ok()) {
                EXPECT_TRUE(result.image.hasPixels());
                EXPECT_LE(result.image.pixelWidth(), 20'000);
            } else {
                EXPECT_EQ(result.error->domain(), ImageError::Domain);
            }
        }
    }
}

TEST(ImageCodecTest, DecompressionBombIsRefusedBeforeItsPixelsAreAllocated) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t declared;
    };
    const Case cases[] = {
        {"PNG of 100,000 x 100,000", pngDeclaring(100'000, 100'000), 100'000},
        {"JPEG of 65,000 x 65,000", jpegDeclaring(65'000, 65'000), 65'000},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.bytes.size(), 2048u) << c.what;
        // Reading the header alone reports the declared size without refusing it; the limit is
        // applied by decode.
        const auto info = ImageCodec::readInfo(c.bytes);
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->width, c.declared) << c.what;

        // Tracking encloses just the decode, so neither building the test file nor the assertions
        // count. It sees operator new, not direct calls to malloc.
        orvanta::testing::startTrackingAllocations();
        const auto result = ImageCodec::decode(c.bytes);
        const std::size_t largest = orvanta::testing::stopTrackingAllocations();
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error->code(), ImageError::code(ImageError::Code::TooManyPixels)) << c.what;
        // One MiB leaves room for working buffers, yet is tiny beside the pixels: 100,000 by
        // 100,000 at four bytes each would be 40 GB.
        EXPECT_LT(largest, std::size_t{1} << 20) << c.what;
    }
}

TEST(ImageCodecTest, JpegIsTurnedUprightByItsExifOrientation) {
    // Left half red, right half blue, 32 x 16.
    std::vector<std::uint32_t> pixels;
    // Rows outside and columns inside, the order in which the image helper takes its pixels.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) pixels.push_back(x < 16 ? 0xFF0000FFu : 0x0000FFFFu);
    }
    const Bytes plain = JpegCodec::encode(imageOf(32, 16, pixels, false), 1.0).data;
    // The thresholds are loose because JPEG shifts colours slightly. Shifting by 24 gives red and
    // by 8 gives blue.
    auto isRed = [](std::uint32_t p) { return (p >> 24) > 200 && ((p >> 8) & 0xFF) < 60; };
    auto isBlue = [](std::uint32_t p) { return (p >> 24) < 60 && ((p >> 8) & 0xFF) > 200; };

    struct Case {
        int orientation;
        bool bigEndian;
        int width;
        int height;
        // Where the red half ends up, tested at a point well inside it and one in the blue half.
        int redX, redY, blueX, blueY;
    };
    const Case cases[] = {
        {1, true, 32, 16, 4, 8, 28, 8},
        {3, false, 32, 16, 28, 8, 4, 8},  // upside down: red on the right
        {6, true, 16, 32, 8, 4, 8, 28},   // a quarter turn clockwise: red on top
        {8, false, 16, 32, 8, 28, 8, 4},  // a quarter turn anticlockwise: red at the bottom
    };
    for (const Case& c : cases) {
        // The compressed picture is the same in each row, so a difference in the result comes from
        // the orientation tag alone.
        const Bytes jpeg = withExifOrientation(plain, c.orientation, c.bigEndian);
        const auto info = JpegCodec::readInfo(jpeg);
        ASSERT_TRUE(info);
        // The header reader reports the tag as stored, while decode below acts on it by turning
        // the pixels.
        EXPECT_EQ(info->orientation, c.orientation);
        const auto decoded = JpegCodec::decode(jpeg);
        ASSERT_TRUE(decoded.ok()) << c.orientation;
        EXPECT_EQ(decoded.image.pixelWidth(), c.width) << c.orientation;
        EXPECT_EQ(decoded.image.pixelHeight(), c.height) << c.orientation;
        EXPECT_TRUE(isRed(rgbaAt(decoded.image, c.redX, c.redY))) << c.orientation;
        EXPECT_TRUE(isBlue(rgbaAt(decoded.image, c.blueX, c.blueY))) << c.orientation;
    }
}

TEST(ImageCodecTest, DecodeCoveringReducesAJpegOnlyWhileTheUprightResultStillCovers) {
    const Bytes plain = JpegCodec::encode(gradientImage(400, 300), 0.9).data;
    struct Case {
        int orientation;
        std::uint32_t width, height;  // asked for, upright
        int gotWidth, gotHeight;      // upright
    };
    // The reduced sizes of 400 by 300 are 200 by 150, 100 by 75 and 50 by 38, where 37.5 is
    // rounded up. A request for 101 by 75 misses the quarter by one column and so gets the half.
    // With orientation 6 the upright picture is 300 by 400: its quarter, 75 by 100, is too narrow
    // for a width of 100, so the half, 150 by 200, is used.
    const Case cases[] = {
        {1, 0, 0, 400, 300},      // nothing asked: whole
        {1, 100, 75, 100, 75},    // a quarter each way fits exactly
        {1, 101, 75, 200, 150},   // one pixel wider needs the half
        {1, 50, 30, 50, 38},      // an eighth, rounded up
        {1, 400, 300, 400, 300},  // no reduction covers
        {1, 800, 600, 400, 300},  // asked larger than the picture: whole, never enlarged
        {6, 75, 100, 75, 100},    // quarter-turned: the stored width is the upright height
        {6, 100, 75, 150, 200},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = c.orientation == 1 ? plain : withExifOrientation(plain, c.orientation, true);
        const auto decoded = ImageCodec::decodeCovering(jpeg, c.width, c.height);
        ASSERT_TRUE(decoded.ok()) << c.width << "x" << c.height;
        EXPECT_EQ(decoded.image.pixelWidth(), c.gotWidth) << c.orientation << " " << c.width << "x" << c.height;
        EXPECT_EQ(decoded.image.pixelHeight(), c.gotHeight) << c.orientation << " " << c.width << "x" << c.height;
    }
    // Other formats decode whole; the limits still hold.
    const Bytes png = PngCodec::encode(gradientImage(40, 30)).data;
    EXPECT_EQ(ImageCodec::decodeCovering(png, 10, 10).image.pixelWidth(), 40);
    // The declared size is what counts. At an eighth the picture would be only 3750 on each side,
    // but the request does not soften the limit.
    EXPECT_EQ(ImageCodec::decodeCovering(jpegDeclaring(30000, 30000), 10, 10).error->code(),
              ImageError::code(ImageError::Code::TooManyPixels));
}

// Data that ends early or is damaged is no picture: libjpeg would fill the rest with grey.
TEST(ImageCodecTest, TruncatedOrCorruptPicturesAreRefused) {
    const Bytes jpeg = JpegCodec::encode(gradientImage(64, 48), 0.9).data;
    const Bytes png = PngCodec::encode(gradientImage(64, 48)).data;
    Bytes corrupt = jpeg;
    corrupt[corrupt.size() - 40] = 0xFF;  // a marker in the middle of the entropy-coded data
    // Both bytes are needed: inside compressed data a 0xFF has its meaning decided by the byte
    // after it, and a following zero would make it plain data.
    corrupt[corrupt.size() - 39] = 0xD5;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // 7000 by 7000 is 49 million pixels and passes the size limits, so this row fails for its
    // missing data and not for its size.
    const Case cases[] = {
        {"JPEG header claiming 7000 x 7000", jpegDeclaring(7000, 7000)},
        {"JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2))},
        {"JPEG with a stray marker", corrupt},
        {"PNG cut in half", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
    };
    for (const Case& c : cases) {
        // For the 64 by 48 files, the 40 by 40 box forces shrinking and the 4000 by 4000 box does
        // not, so damage must be noticed in the whole decode and in both forms of the fitting one.
        for (const auto& decoded : {ImageCodec::decode(c.bytes), ImageCodec::decodeFitting(c.bytes, 40, 40),
                                    ImageCodec::decodeFitting(c.bytes, 4000, 4000)}) {
            ASSERT_FALSE(decoded.ok()) << c.what;
            EXPECT_EQ(decoded.error->code(), ImageError::code(ImageError::Code::Malformed)) << c.what;
        }
    }
}

TEST(ImageCodecTest, DecodeFittingShrinksToTheSizeAskedForWithoutHoldingTheFrame) {
    // Left half red, right half blue: the halves stay apart after shrinking.
    std::vector<std::uint32_t> halves(1600 * 1200);
    // The remainder by the width is the column, so each row is red up to column 799 and blue from
    // 800.
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = (i % 1600) < 800 ? 0xFF0000FFu : 0x0000FFFFu;
    const auto picture = imageOf(1600, 1200, halves, false);
    const Bytes jpeg = JpegCodec::encode(picture, 0.9).data;
    const Bytes png = PngCodec::encode(picture).data;
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t maxWidth, maxHeight;
        int width, height;  // upright
    };
    // The tighter ratio sets the size: 120 / 1600 gives 120 by 90, and 60 / 1200 gives 80 by 60. A
    // width of 300 lies between the JPEG reductions of 200 and 400, so it takes a further resize
    // to land on 300 by 225. The turned picture is 1200 by 1600 upright and becomes 90 by 120.
    const Case cases[] = {
        {"JPEG into a thumbnail", jpeg, 120, 120, 120, 90},
        {"JPEG between DCT sizes", jpeg, 300, 1000, 300, 225},
        {"JPEG already small enough", jpeg, 2000, 2000, 1600, 1200},
        {"JPEG turned a quarter", withExifOrientation(jpeg, 6, false), 120, 120, 90, 120},
        {"PNG into a thumbnail", png, 120, 120, 120, 90},
        {"PNG by its height", png, 1000, 60, 80, 60},
    };
    for (const Case& c : cases) {
        orvanta::testing::startTrackingAllocations();
        // The scale of 2.0 is only recorded on the image; the width and height limits are in
        // pixels.
        const auto decoded = ImageCodec::decodeFitting(c.bytes, c.maxWidth, c.maxHeight, {}, 2.0);
        const std::size_t largest = orvanta::testing::stopTrackingAllocations();
        ASSERT_TRUE(decoded.ok()) << c.what;
        EXPECT_EQ(decoded.image.pixelWidth(), c.width) << c.what;
        EXPECT_EQ(decoded.image.pixelHeight(), c.height) << c.what;
        EXPECT_DOUBLE_EQ(decoded.image.scale(), 2.0) << c.what;
        // Leaves out the row that is not shrunk, whose result is itself the full frame.
        if (c.width < 1600 && c.height < 1600) {
            // Rows and the output only: never the 7.7 MB of the whole frame.
            EXPECT_LT(largest, std::size_t{1} << 20) << c.what;
        }
        if (c.height < c.width) {  // upright as stored: red on the left, blue on the right
            // Sampled one pixel in from each side, far from the seam in the middle where red and
            // blue mix.
            const std::uint32_t left = rgbaAt(decoded.image, 1, c.height / 2);
            const std::uint32_t right = rgbaAt(decoded.image, c.width - 2, c.height / 2);
            EXPECT_GT(left >> 24, 200u) << c.what;
            EXPECT_LT((left >> 8) & 0xFF, 60u) << c.what;
            EXPECT_GT((right >> 8) & 0xFF, 200u) << c.what;
            EXPECT_LT(right >> 24, 60u) << c.what;
        }
    }
    const auto shrunk = ImageCodec::decodeFitting(png, 120, 120);
    // Exact equality works for PNG because it is lossless, and an edge pixel averages about 13
    // source columns (1600 / 120) of a single colour.
    EXPECT_EQ(rgbaAt(shrunk.image, 0, 45), 0xFF0000FFu);
    EXPECT_EQ(rgbaAt(shrunk.image, 119, 45), 0x0000FFFFu);
    EXPECT_FALSE(shrunk.image.hasAlpha());
}

TEST(ImageCodecTest, DecodeFileRefusesLargeFilesUnreadAndReportsMissingOnes) {
    orvanta::testing::TemporaryDirectory folder;
    const auto path = folder.path() / "photo.png";
    const Bytes png = PngCodec::encode(gradientImage(64, 64)).data;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read back.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));

    const auto read = ImageCodec::decodeFile(path, {}, 2.0);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.image.pixelWidth(), 64);
    // The size is in points: 64 pixels at scale 2.0 give 32.
    EXPECT_EQ(read.image.size(), (platform::ui::Size{32, 32}));

    ImageLimits limits;
    // One byte less than the file holds, which tests the limit right at its edge.
    limits.maxBytes = png.size() - 1;
    const auto large = ImageCodec::decodeFile(path, limits);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error->code(), ImageError::code(ImageError::Code::TooManyBytes));

    // A missing file is reported in the result like other failures, with a code that tells it
    // apart from bad contents.
    const auto missing = ImageCodec::decodeFile(folder.path() / "none.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error->code(), ImageError::code(ImageError::Code::ReadFailed));
}

}  // namespace
