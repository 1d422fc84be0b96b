/*
 * Checks ImageProcessing on pictures whose results can be worked out by hand, and the loading of
 * named images through ImageResources. The processing tests build a source with imageOf,
 * solidImage or gradientImage, run an operation and mostly read single pixels back with rgbaAt.
 * The ImageResources test writes PNG files to a temporary folder, registers it as a bundle and
 * looks images up with Image::named. Bundles, cache and loader are shared by the whole process, so
 * its fixture clears them around each test.
 */
#include "MediaTestSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/ImageProcessing.h"
#include "platform/media/ImageResources.h"
#include "platform/media/PngCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace platform::media;
using orvanta::testing::gradientImage;
using orvanta::testing::imageOf;
using orvanta::testing::rgbaAt;
using orvanta::testing::solidImage;
using platform::ui::Image;
using platform::ui::Size;

TEST(ImageProcessingTest, DownscaleAveragesTheCoveredPixels) {
    struct Case {
        const char* what;
        int sourceWidth;
        std::vector<std::uint32_t> source;
        int targetWidth;
        std::vector<std::uint32_t> expected;
    };
    // Each target pixel is the mean of the source width it covers, weighted by overlap. In the
    // last case it covers 1.5 pixels: the second one takes half of the middle pixel (0) and all of
    // the third (240), so 240 / 1.5 = 160, or 0xA0.
    const Case cases[] = {
        {"halving pairs", 4, {0x000000FF, 0x000000FF, 0xFE0000FF, 0xFE0000FF}, 2, {0x000000FF, 0xFE0000FF}},
        {"three into one", 3, {0x000000FF, 0x5A0000FF, 0xB40000FF}, 1, {0x5A0000FF}},
        {"thirds into halves", 3, {0x000000FF, 0x000000FF, 0xF00000FF}, 2, {0x000000FF, 0xA00000FF}},
    };
    for (const Case& c : cases) {
        const Image out = ImageProcessing::resize(imageOf(c.sourceWidth, 1, c.source, false), c.targetWidth, 1);
        ASSERT_EQ(out.pixelWidth(), c.targetWidth) << c.what;
        for (int x = 0; x < c.targetWidth; ++x) {
            EXPECT_EQ(rgbaAt(out, x, 0), c.expected[static_cast<std::size_t>(x)]) << c.what << " at " << x;
        }
    }
}

TEST(ImageProcessingTest, TransparentPixelsDoNotBleedTheirColourIntoNeighbours) {
    // Opaque red beside fully transparent green: the average is half-transparent red.
    const Image out = ImageProcessing::resize(imageOf(2, 1, {0xFF0000FF, 0x00FF0000}, true), 1, 1);
    EXPECT_TRUE(out.hasAlpha());
    // Colour is weighted by alpha, so the clear green adds nothing to the red; alpha itself is
    // (255 + 0) / 2 = 127.5, rounded up to 0x80.
    EXPECT_EQ(rgbaAt(out, 0, 0), 0xFF000080u);
    // Blurring keeps it so as well.
    const Image blurred = ImageProcessing::gaussianBlur(imageOf(2, 1, {0xFF0000FF, 0x00FF0000}, true), 1.0);
    // The pixel that was green must now be pure red; its alpha is masked out, as it depends on the
    // blur's weights.
    EXPECT_EQ(rgbaAt(blurred, 1, 0) & 0xFFFFFF00u, 0xFF000000u);
}

TEST(ImageProcessingTest, UpscaleInterpolatesAndStretchIgnoresAspect) {
    const Image up = ImageProcessing::resize(imageOf(2, 1, {0x000000FF, 0xFF0000FF}, false), 4, 1);
    std::vector<std::uint32_t> reds;
    for (int x = 0; x < 4; ++x) reds.push_back(rgbaAt(up, x, 0) >> 24);
    EXPECT_EQ(reds.front(), 0u);
    EXPECT_EQ(reds.back(), 255u);
    EXPECT_TRUE(std::is_sorted(reds.begin(), reds.end()));

    const Image stretched = ImageProcessing::resize(gradientImage(100, 50), 30, 90);
    EXPECT_EQ(stretched.pixelWidth(), 30);
    EXPECT_EQ(stretched.pixelHeight(), 90);
    EXPECT_FALSE(ImageProcessing::resize(gradientImage(10, 10), 0, 5).hasPixels());
    // A target no image could have is refused, not allocated.
    EXPECT_FALSE(ImageProcessing::resize(gradientImage(10, 10), 100'000, 100'000).hasPixels());
}

TEST(ImageProcessingTest, FitSizeKeepsTheAspectRatioAndNeverEnlargesUnlessAsked) {
    struct Case {
        Size image;
        Size bounds;
        bool upscale;
        Size expected;
    };
    // The smaller of the two side ratios sets the scale: for 4032 x 3024 in 120 x 120 it is 120 /
    // 4032, giving 120 x 90. A side that would fall below one pixel stays at 1, as with 1 x 1000,
    // whose width would be 0.12.
    const Case cases[] = {
        {{4000, 3000}, {800, 800}, false, {800, 600}},
        {{3000, 4000}, {800, 800}, false, {600, 800}},
        {{4032, 3024}, {120, 120}, false, {120, 90}},
        {{100, 50}, {800, 800}, false, {100, 50}},
        {{100, 50}, {800, 800}, true, {800, 400}},
        {{1, 1000}, {120, 120}, false, {1, 120}},
        {{1000, 1}, {120, 120}, false, {120, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageProcessing::fitPixelSize(c.image, c.bounds, c.upscale), c.expected)
            << c.image.debugDescription() << " in " << c.bounds.debugDescription();
    }
    const Image photo = gradientImage(400, 300);
    const Image fitted = ImageProcessing::resizeToFit(photo, {120, 120});
    EXPECT_EQ(fitted.pixelWidth(), 120);
    EXPECT_EQ(fitted.pixelHeight(), 90);
}

TEST(ImageProcessingTest, FillCropsTheOverflowEvenly) {
    // Red, green, blue columns of 100, 200, 100 pixels: a square fill keeps the green middle.
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) pixels.push_back(x < 100 ? 0xFF0000FF : x < 300 ? 0x00FF00FF : 0x0000FFFF);
    }
    // Height sets the scale, 50 / 200, so the picture would become 100 x 50 and lose 25 columns on
    // each side: 100 source columns, exactly the red and the blue.
    const Image filled = ImageProcessing::resizeToFill(imageOf(400, 200, pixels, false), 50, 50);
    ASSERT_EQ(filled.pixelWidth(), 50);
    ASSERT_EQ(filled.pixelHeight(), 50);
    EXPECT_EQ(rgbaAt(filled, 0, 0), 0x00FF00FFu);
    EXPECT_EQ(rgbaAt(filled, 49, 49), 0x00FF00FFu);
}

TEST(ImageProcessingTest, BlurSpreadsAPointEvenlyAndKeepsEdgesAndFlatAreas) {
    const Image flat = solidImage(20, 12, 10, 120, 230);
    const Image flatBlurred = ImageProcessing::gaussianBlur(flat, 3.0);
    // Edges are extended, so a flat picture stays flat up to its border (no dark or clear rim).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {19, 11}, {10, 6}, {0, 11}}) {
        EXPECT_EQ(rgbaAt(flatBlurred, x, y), 0x0A78E6FFu) << x << "," << y;
    }

    std::vector<std::uint32_t> dot(21 * 21, 0x000000FF);
    dot[10 * 21 + 10] = 0xFFFFFFFF;
    const Image spread = ImageProcessing::gaussianBlur(imageOf(21, 21, dot, false), 1.5);
    const auto red = [&](int x, int y) { return rgbaAt(spread, x, y) >> 24; };
    EXPECT_LT(red(10, 10), 255u);
    EXPECT_GT(red(10, 10), red(11, 10));
    // Equal values left and right, above and below, and across the axes show a kernel that is
    // centred and the same in both directions.
    EXPECT_EQ(red(11, 10), red(9, 10));
    EXPECT_EQ(red(10, 11), red(10, 9));
    EXPECT_EQ(red(11, 10), red(10, 11));
    // The corner lies ten pixels from the dot on both axes, over six sigmas, where its share
    // rounds to nothing.
    EXPECT_EQ(red(0, 0), 0u);

    // A sigma of zero means no blur, and the source's pixel data comes back.
    const Image same = ImageProcessing::gaussianBlur(flat, 0.0);
    EXPECT_EQ(same.pixelData(), flat.pixelData());
}

TEST(ImageProcessingTest, TintFillsTheShapeAndCropPadsWithClear) {
    const Image shape = imageOf(2, 1, {0x123456FF, 0xABCDEF40}, true);
    const Image tinted = ImageProcessing::tinted(shape, platform::ui::Color(1.0, 0.0, 0.0, 1.0));
    // The source's colour is dropped and its alpha multiplied by the tint's: 0x40 times 1.0 stays
    // 0x40.
    EXPECT_EQ(rgbaAt(tinted, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(rgbaAt(tinted, 1, 0), 0xFF000040u);
    // The same picture in another colour keeps its name.
    EXPECT_EQ(ImageProcessing::tinted(shape.withName("typing_01"), platform::ui::Color(1.0, 0.0, 0.0, 1.0)).name(), "typing_01");
    // A half-clear tint makes an opaque picture translucent: 255 x 0.5 = 127.5, rounded up to
    // 0x80.
    const Image opaque = ImageProcessing::tinted(solidImage(2, 2, 1, 2, 3), platform::ui::Color(0, 0, 1, 0.5));
    EXPECT_EQ(rgbaAt(opaque, 1, 1), 0x0000FF80u);
    EXPECT_TRUE(opaque.hasAlpha());

    // The cut starts at column 2, row -1, so its pixel (x, y) shows source pixel (x + 2, y - 1):
    // (1, 1) shows (3, 0), while (0, 0) and (2, 1) fall outside and are clear.
    const Image cut = ImageProcessing::crop(solidImage(4, 4, 9, 9, 9), 2, -1, 4, 4);
    ASSERT_EQ(cut.pixelWidth(), 4);
    EXPECT_TRUE(cut.hasAlpha());
    EXPECT_EQ(rgbaAt(cut, 0, 0), 0u);          // above the image
    EXPECT_EQ(rgbaAt(cut, 1, 1), 0x090909FFu);  // inside
    EXPECT_EQ(rgbaAt(cut, 2, 1), 0u);          // right of it
}

TEST(ImageProcessingTest, OrientationMovesTheFirstPixelWhereExifSays) {
    // 3 x 2 with a marked first pixel.
    const Image source = imageOf(3, 2, {0xFF0000FF, 0, 0, 0, 0, 0}, false);
    struct Case {
        int orientation;
        int width, height;
        int x, y;
    };
    // x and y tell where source pixel (0, 0) must land. Orientations 5 to 8 swap the sides: 6 is a
    // quarter turn clockwise, which takes the top left corner to the top right, (1, 0) in a 2 x 3
    // result.
    const Case cases[] = {{1, 3, 2, 0, 0}, {2, 3, 2, 2, 0}, {3, 3, 2, 2, 1}, {4, 3, 2, 0, 1},
                          {5, 2, 3, 0, 0}, {6, 2, 3, 1, 0}, {7, 2, 3, 1, 2}, {8, 2, 3, 0, 2}};
    for (const Case& c : cases) {
        const Image out = ImageProcessing::oriented(source, c.orientation);
        ASSERT_EQ(out.pixelWidth(), c.width) << c.orientation;
        ASSERT_EQ(out.pixelHeight(), c.height) << c.orientation;
        EXPECT_EQ(rgbaAt(out, c.x, c.y), 0xFF0000FFu) << c.orientation;
    }
}

TEST(ImageProcessingTest, ImagesWithoutPixelsKeepTheirNewSize) {
    const Image placeholder(Size{40, 20}, 2.0);
    const Image resized = ImageProcessing::resize(placeholder, 10, 10);
    EXPECT_FALSE(resized.hasPixels());
    EXPECT_EQ(resized.pixelWidth(), 10);
    // The scale of 2 is kept, so 10 pixels are 5 points.
    EXPECT_EQ(resized.size(), (Size{5, 5}));
}

class ImageResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::foundation::Bundle::resetAll();
        ImageResources::clearCache();
        std::filesystem::create_directories(folder.path() / ImageResources::Folder);
    }
    void TearDown() override {
        platform::ui::Image::setNamedLoader({});
        platform::foundation::Bundle::resetAll();
        ImageResources::clearCache();
    }
    // The parent folder must exist: a file that cannot be opened goes unreported here and shows up
    // later as a failed lookup.
    void write(const std::filesystem::path& relative, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(folder.path() / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    orvanta::testing::TemporaryDirectory folder;
};

TEST_F(ImageResourcesTest, NamedImagesComeFromTheBundleByIdentifier) {
    write("images/dot.png", PngCodec::encode(solidImage(3, 3, 1, 2, 3)).data);
    write("top.png", PngCodec::encode(solidImage(2, 2, 4, 5, 6)).data);
    write("images/broken.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    ASSERT_TRUE(platform::foundation::Bundle::registerBundle("test.images", folder.path()));
    ImageResources::installNamedLoader();

    const auto dot = Image::named("dot", "test.images");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->name(), "dot");
    EXPECT_EQ(rgbaAt(*dot, 1, 1), 0x010203FFu);
    // Decoded once: a second lookup shares the pixels.
    EXPECT_EQ(Image::named("dot", "test.images")->pixelData(), dot->pixelData());

    // The bundle's root is searched as well as its images folder.
    EXPECT_TRUE(Image::named("top", "test.images"));
    EXPECT_FALSE(Image::named("missing", "test.images"));
    EXPECT_FALSE(Image::named("broken", "test.images"));
    // Taken from the images folder this path would lead to the existing dot.png, so it is the name
    // itself that is refused.
    EXPECT_FALSE(Image::named("../images/dot", "test.images"));
    EXPECT_FALSE(Image::named("dot", "other.bundle"));
}

}  // namespace
