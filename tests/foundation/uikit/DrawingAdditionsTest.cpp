/*
 * Checks the drawing helpers for fonts, bezier paths and images, along with image lookup in the
 * library's bundle. Image tests build small pixel buffers in memory, run them through a helper and
 * read single pixels back as packed RGBA values. Exact colours are compared where the result is
 * lossless, while tolerances are used where the picture has passed through JPEG. Font settings,
 * bundles and the image cache are shared by the whole process, so the fixtures that touch them
 * reset them.
 */
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/BezierPathAdditions.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/uikit/ImageAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/ImageResources.h"
#include "platform/media/JpegCodec.h"
#include "platform/ui/text/TextMetrics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvanta::FontAdditions;
using orvanta::CoreSettings;
using orvanta::ImageAdditions;
using orvanta::QVPreferredFontType;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::ContentSizeCategory;
using platform::ui::Font;
using platform::ui::Image;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextStyle;

constexpr double pi = std::numbers::pi;

// Packs one pixel with red in the top byte and alpha in the lowest, so the bytes 30, 90, 150, 255
// read as 0x1E5A96FF. Rows follow each other without padding: in an image 2 wide, pixel (0, 1)
// starts at byte (1 * 2 + 0) * 4 = 8. The image must have pixels and the point must lie inside it,
// as neither is checked.
std::uint32_t rgbaAt(const Image& image, int x, int y) {
    const auto& p = *image.pixelData();
    const std::size_t i = (static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4;
    return (std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) | (std::uint32_t{p[i + 2]} << 8) | p[i + 3];
}

Image solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    // The last argument marks the image as having alpha, which holds here just when the fill is
    // not fully opaque.
    return Image::fromPixels(width, height, std::move(pixels), 1.0, a != 255);
}

// The custom font names and the text size category are global. Resetting them after each test
// keeps one test's choice from changing the sizes that another expects.
class FontAdditionsTest : public ::testing::Test {
protected:
    void TearDown() override {
        CoreSettings::shared().reset();
        Font::setContentSizeCategory(ContentSizeCategory::large);
    }
};

TEST_F(FontAdditionsTest, PreferredFontHonoursTheCustomFontOfItsKind) {
    Font::installFont("Brand-Regular", "Brand");
    Font::installFont("Other-Regular", "Other");
    // These are references into the shared settings, so assigning to them changes what the next
    // font request reads.
    std::optional<std::string>& feed = CoreSettings::shared().customFontNameConversationFeed;
    std::optional<std::string>& other = CoreSettings::shared().customFontNameNonConversationFeed;

    EXPECT_EQ(FontAdditions::qvPreferredFont(TextStyle::body, QVPreferredFontType::conversationFeed),
              Font::preferredFont(TextStyle::body));

    feed = "Brand-Regular";
    // A name that is not installed falls back to the system's preferred font. Setting both names
    // at once also shows that each kind reads its own setting.
    other = "Nowhere-Installed";
    const Font brand = FontAdditions::qvPreferredFont(TextStyle::body, QVPreferredFontType::conversationFeed);
    EXPECT_EQ(brand.fontName(), "Brand-Regular");
    // A custom font replaces the typeface only; its size still comes from the text style and the
    // current size category.
    EXPECT_DOUBLE_EQ(brand.pointSize(), Font::preferredPointSize(TextStyle::body, Font::contentSizeCategory()));
    EXPECT_EQ(FontAdditions::qvPreferredFont(TextStyle::caption1, QVPreferredFontType::nonConversationFeed),
              Font::preferredFont(TextStyle::caption1));

    // The setting and the user's text size are read at each call.
    other = "Other-Regular";
    Font::setContentSizeCategory(ContentSizeCategory::accessibilityLarge);
    const Font large = FontAdditions::qvPreferredFont(TextStyle::caption1, QVPreferredFontType::nonConversationFeed);
    EXPECT_EQ(large.fontName(), "Other-Regular");
    EXPECT_DOUBLE_EQ(large.pointSize(),
                     Font::preferredPointSize(TextStyle::caption1, ContentSizeCategory::accessibilityLarge));
}

TEST_F(FontAdditionsTest, TraitsCombineAndTextIsMeasuredInTheWidth) {
    const Font body = Font::systemFont(17);
    const auto boldItalic = FontAdditions::withTraits(body, {platform::ui::FontTraitBold, platform::ui::FontTraitItalic});
    ASSERT_TRUE(boldItalic);
    EXPECT_TRUE(boldItalic->isBold() && boldItalic->isItalic());
    EXPECT_DOUBLE_EQ(boldItalic->pointSize(), 17.0);
    // The system font has no condensed variant here, and the result is then empty instead of the
    // unchanged font.
    EXPECT_FALSE(FontAdditions::withTraits(body, {platform::ui::FontTraitCondensed}));

    const std::string text = "The quick brown fox jumps over the lazy dog";
    const Size measured = FontAdditions::sizeOfString(body, text, 100);
    // The height of 1e300 stands for no limit, so only the width of 100 constrains the text and
    // makes it wrap to more than one line.
    EXPECT_EQ(measured, platform::ui::TextMetrics::boundingSize(text, body, {100, 1e300}));
    EXPECT_LE(measured.width, 100.0);
    EXPECT_GT(measured.height, body.lineHeight());
}

TEST(BezierPathAdditionsTest, BubbleOutlineRunsClockwiseFromTheTopMiddle) {
    const Rect rect(10, 20, 100, 60);
    // The radii go top left, top right, bottom left, bottom right, which is not the clockwise
    // order in which the outline is drawn. Four different values make a mix-up of corners visible.
    const BezierPath path = orvanta::BezierPathAdditions::roundedRect(rect, 4.0f, 8.0f, 12.0f, 16.0f);
    using Type = BezierPath::ElementType;
    struct Expected {
        Type type;
        Point point;  // end point (lines, moves) or centre (arcs)
        double radius;
        double start;
        double end;
    };
    // The rectangle spans x 10 to 110 and y 20 to 80, with y growing downwards. The outline starts
    // at 10 + 100 / 2 = 60, runs to 110 - 8 = 102 and turns around (102, 20 + 8 = 28). It then
    // goes down to 80 - 16 = 64 and on around the other corners. The last arc ends at -pi / 2, not
    // at the equivalent 3 * pi / 2, and the check compares the raw values.
    const Expected expected[] = {
        {Type::moveTo, {60, 20}, 0, 0, 0},
        {Type::lineTo, {102, 20}, 0, 0, 0},
        {Type::arc, {102, 28}, 8, -pi / 2, 0},
        {Type::lineTo, {110, 64}, 0, 0, 0},
        {Type::arc, {94, 64}, 16, 0, pi / 2},
        {Type::lineTo, {22, 80}, 0, 0, 0},
        {Type::arc, {22, 68}, 12, pi / 2, pi},
        {Type::lineTo, {10, 24}, 0, 0, 0},
        {Type::arc, {14, 24}, 4, pi, -pi / 2},
        {Type::close, {60, 20}, 0, 0, 0},
    };
    const auto& elements = path.elements();
    // Stops the test on a different count, because the loop indexes the expected table by the
    // path's own length.
    ASSERT_EQ(elements.size(), std::size(expected));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& e = elements[i];
        const auto& x = expected[i];
        EXPECT_EQ(e.type, x.type) << i;
        // For arcs the table holds the centre, so that is what gets compared; the other elements
        // are compared by their end point.
        const Point at = e.type == Type::arc ? e.center : e.point;
        EXPECT_NEAR(at.x, x.point.x, 1e-9) << i;
        EXPECT_NEAR(at.y, x.point.y, 1e-9) << i;
        if (e.type == Type::arc) {
            EXPECT_DOUBLE_EQ(e.radius, x.radius) << i;
            EXPECT_DOUBLE_EQ(e.startAngle, x.start) << i;
            EXPECT_DOUBLE_EQ(e.endAngle, x.end) << i;
            EXPECT_TRUE(e.clockwise) << i;
        }
    }
}

TEST(BezierPathAdditionsTest, ZeroRadiiGiveTheRectangleAndLargeOnesAreNotClamped) {
    const Rect rect(0, 0, 80, 40);
    const BezierPath square = orvanta::BezierPathAdditions::roundedRect(rect, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(square.elements().size(), 10u);  // no corner dropped
    EXPECT_EQ(square.elements().front().point, (Point{40, 0}));
    EXPECT_EQ(square.elements().back().point, (Point{40, 0}));
    const Rect bounds = square.bounds();
    EXPECT_NEAR(bounds.minX(), 0, 1e-9);
    EXPECT_NEAR(bounds.maxX(), 80, 1e-9);
    EXPECT_NEAR(bounds.maxY(), 40, 1e-9);
    EXPECT_TRUE(square.contains({1, 1}));  // the corner is filled: no rounding

    // Two radii of 30 need 60 along a side that is 40 high, so these corners overlap. The radii
    // are kept as given, and a caller that wants a proper pill shape has to limit them itself.
    const BezierPath pill = orvanta::BezierPathAdditions::roundedRect(rect, 30.0f, 30.0f, 30.0f, 30.0f);
    for (const auto& e : pill.elements()) {
        if (e.type == BezierPath::ElementType::arc) {
            EXPECT_DOUBLE_EQ(e.radius, 30.0);
        }
    }
    // A missing radius counts as 0.
    EXPECT_EQ(orvanta::BezierPathAdditions::roundedRect(rect, std::nullopt, 0.0f, 0.0f, 0.0f), square);
}

TEST(ImageAdditionsTest, ResizedStretchesAndPassesThroughJpeg) {
    const Image source = solid(40, 20, 200, 40, 40, 255);
    // Going from 40 by 20 to 10 by 30 changes the aspect ratio: the picture is stretched to the
    // target, not fitted or cropped.
    const Image resized = ImageAdditions::resized(source, {10, 30}, 1.0);
    EXPECT_EQ(resized.pixelWidth(), 10);
    EXPECT_EQ(resized.pixelHeight(), 30);
    EXPECT_EQ(resized.scale(), 1.0);
    EXPECT_FALSE(resized.hasAlpha());
    const std::uint32_t p = rgbaAt(resized, 5, 15);
    // Red may be off by up to 6 because the pixels went through lossy JPEG compression.
    EXPECT_NEAR(static_cast<int>(p >> 24), 200, 6);
    EXPECT_EQ(p & 0xFF, 0xFFu);

    // Transparent parts come out black, without alpha.
    const Image clear = ImageAdditions::resized(solid(8, 8, 255, 255, 255, 0), {4, 4}, 1.0);
    EXPECT_FALSE(clear.hasAlpha());
    // The shift drops the alpha byte and leaves the colour. The bound is slightly above pure black
    // to leave room for compression error.
    EXPECT_LE(rgbaAt(clear, 2, 2) >> 8, 0x050505u);

    // Sizes that make no bitmap give the image back.
    EXPECT_EQ(ImageAdditions::resized(source, {0, 10}, 1.0), source);
    EXPECT_EQ(ImageAdditions::resized(source, {-5, 10}, 1.0), source);
    // At 4 bytes per pixel this would take 90,000 * 90,000 * 4 = 32.4 billion bytes, so the source
    // is returned instead.
    EXPECT_EQ(ImageAdditions::resized(source, {90'000, 90'000}, 1.0), source);
    // A picture known only by its size keeps being one.
    const Image sized = ImageAdditions::resized(Image(Size{100, 100}), {20, 10}, 1.0);
    EXPECT_FALSE(sized.hasPixels());
    EXPECT_EQ(sized.size(), (Size{20, 10}));
}

TEST(ImageAdditionsTest, BlurIsCutToTheRequestedRectangle) {
    const Image thumbnail = solid(120, 90, 30, 90, 150);
    const auto blurred = ImageAdditions::blurImage(thumbnail, 2.0, {120, 90});
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelWidth(), 120);
    EXPECT_EQ(blurred->pixelHeight(), 90);
    // The border of a flat picture keeps its colour and stays opaque.
    EXPECT_EQ(rgbaAt(*blurred, 0, 0), 0x1E5A96FFu);
    EXPECT_EQ(rgbaAt(*blurred, 119, 89), 0x1E5A96FFu);

    // A radius of 0 skips the smoothing but still cuts to the requested size, so (59, 29) is the
    // last pixel of the result.
    const auto unblurred = ImageAdditions::blurImage(thumbnail, 0.0, {60, 30});
    ASSERT_TRUE(unblurred);
    EXPECT_EQ(unblurred->pixelWidth(), 60);
    EXPECT_EQ(rgbaAt(*unblurred, 59, 29), 0x1E5A96FFu);

    // The request is 10 pixels wider than the picture. The extra columns are not filled from its
    // edge: x = 125 lies past the 120 source columns and is fully transparent.
    const auto larger = ImageAdditions::blurImage(thumbnail, 2.0, {130, 90});
    ASSERT_TRUE(larger);
    EXPECT_TRUE(larger->hasAlpha());
    EXPECT_EQ(rgbaAt(*larger, 125, 10) & 0xFF, 0u);

    // There is nothing to blur in an image known only by its size, and a zero width leaves nothing
    // to cut out. Both give an empty result, so callers must check before use.
    EXPECT_FALSE(ImageAdditions::blurImage(Image(Size{10, 10}), 2.0, {10, 10}));
    EXPECT_FALSE(ImageAdditions::blurImage(thumbnail, 2.0, {0, 10}));
}

TEST(ImageAdditionsTest, TintKeepsTheShape) {
    // Row by row: an opaque and a clear pixel, then a half-transparent and an opaque one. The grey
    // value 9 must not show up in the tinted result.
    std::vector<std::uint8_t> pixels = {9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 128, 9, 9, 9, 255};
    const Image shape = Image::fromPixels(2, 2, std::move(pixels), 2.0, true);
    const Image tinted = ImageAdditions::imageWithTint(shape, Color(0, 0.5, 1));
    EXPECT_EQ(tinted.size(), shape.size());
    EXPECT_EQ(tinted.scale(), 2.0);
    EXPECT_EQ(rgbaAt(tinted, 0, 0), 0x0080FFFFu);
    EXPECT_EQ(rgbaAt(tinted, 1, 0) & 0xFF, 0u);
    // The tint's 0.5 becomes 0x80, and the pixel's alpha of 128 is kept as 0x80. The colour bytes
    // equal those of the opaque pixel, so they are not multiplied by alpha.
    EXPECT_EQ(rgbaAt(tinted, 0, 1), 0x0080FF80u);
    const Image placeholder(Size{4, 4});
    EXPECT_EQ(ImageAdditions::imageWithTint(placeholder, Color::white()), placeholder);
}

// Photo preparation end to end: a camera-sized JPEG to a blurred thumbnail.
TEST(ImageAdditionsTest, PhotoBecomesABlurredThumbnail) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(1200) * 900 * 4, 255);
    // i / 4 is the pixel number and % 1200 its column, so red rises from 0 at the left to 1199 / 5
    // = 239 at the right and always fits in a byte. Column 600, for example, gets 120. Green, blue
    // and alpha stay at 255.
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = static_cast<std::uint8_t>((i / 4) % 1200 / 5);
    const auto jpeg = platform::media::JpegCodec::encode(Image::fromPixels(1200, 900, std::move(pixels), 1.0, false), 0.9);
    const auto photo = platform::media::JpegCodec::decode(jpeg.data);
    ASSERT_TRUE(photo.ok());
    const Image thumbnail = ImageAdditions::resized(photo.image, {120, 90}, 1.0);
    const auto blurred = ImageAdditions::blurImage(thumbnail, 2.0, {120, 90});
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelWidth(), 120);
    EXPECT_EQ(blurred->pixelHeight(), 90);
    // The horizontal ramp survives, smoothed.
    EXPECT_LT(rgbaAt(*blurred, 5, 45) >> 24, rgbaAt(*blurred, 115, 45) >> 24);
}

// Registered bundles and cached images are both process-wide. They are cleared together, before
// and after each test, since a cached image could otherwise be found after its bundle was gone.
class BundleImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::foundation::Bundle::resetAll();
        platform::media::ImageResources::clearCache();
    }
    void TearDown() override {
        platform::foundation::Bundle::resetAll();
        platform::media::ImageResources::clearCache();
    }
};

TEST_F(BundleImagesTest, EveryImageTheScreensUseIsInTheLibraryBundle) {
    // The same name is found once the bundle is registered below, so a failed lookup must not be
    // remembered.
    EXPECT_FALSE(ImageAdditions::imageFromBundle("sendMessageIcon"));  // no bundle yet

    ASSERT_TRUE(platform::foundation::Bundle::registerBundle(orvanta::bundleIdentifier,
                                                             orvanta::testing::sourceDir() / "resources"));
    // Names are matched to files in the resources directory, so renaming or removing one there
    // fails here with the name printed. Each image must have decoded pixels and an alpha channel,
    // and must keep the name it was asked for by.
    for (const char* name :
         {"menuClose", "Camera", "sendMessageIcon", "remoteUserAvatarIcon", "noConversations", "brandDefaultAvatar",
          "brokenImage", "downloadErrorImage", "downloadButtonImage", "broken_img", "loader_light_small",
          "loader_white", "pci_form", "pci_form_with_status", "pci_form_no_access_icon", "pci_form_error_icon",
          "pci_form_submitted_icon"}) {
        const auto image = ImageAdditions::imageFromBundle(name);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(image->hasPixels()) << name;
        EXPECT_TRUE(image->hasAlpha()) << name;
        EXPECT_EQ(image->name(), name);
    }
    EXPECT_FALSE(ImageAdditions::imageFromBundle("noSuchImage"));
    EXPECT_FALSE(ImageAdditions::imageFromBundle(""));
}

}  // namespace
