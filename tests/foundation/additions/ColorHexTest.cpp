#include "foundation/additions/ColorHex.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::ui::Color;

constexpr const char* kMissingPrefix = "Invalid RGB string, missing '#' as prefix";
constexpr const char* kScanError = "Scan hex error";
constexpr const char* kCountError = "Invalid RGB string, number of characters after '#' should be either 3, 4, 6 or 8";

using ColorHexTest = testing::LogCaptureTest;

TEST_F(ColorHexTest, ReadsThreeFourSixAndEightDigitsAlphaLast) {
    struct Case {
        const char* text;
        Color colour;
    };
    const Case cases[] = {
        {"#FFF", Color(1, 1, 1, 1)},
        {"#F008", Color(1, 0, 0, 8.0 / 15.0)},
        {"#0000EE", Color(0, 0, 238.0 / 255.0, 1)},
        {"#000000cc", Color(0, 0, 0, 204.0 / 255.0)},
        {"#d4d4d5", Color(212.0 / 255.0, 212.0 / 255.0, 213.0 / 255.0, 1)},
        {"#123", Color(1.0 / 15.0, 2.0 / 15.0, 3.0 / 15.0, 1)},
        {"#12345678", Color(0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 0x78 / 255.0)},
        // The scanner stops at G; the count of characters is still 3.
        {"#12G", Color(0, 1.0 / 15.0, 2.0 / 15.0, 1)},
        // An 0x prefix is read as the scanner reads it: four characters, so the RGBA layout.
        {"#0xF1", Color(0, 0, 0xF / 15.0, 1.0 / 15.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Color colour = ColorHex::color(c.text);
        EXPECT_DOUBLE_EQ(colour.red, c.colour.red);
        EXPECT_DOUBLE_EQ(colour.green, c.colour.green);
        EXPECT_DOUBLE_EQ(colour.blue, c.colour.blue);
        EXPECT_DOUBLE_EQ(colour.alpha, c.colour.alpha);
    }
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(ColorHexTest, BadTextsGiveOpaqueBlackAndOneTraceLine) {
    struct Case {
        std::string text;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"FFFFFF", kMissingPrefix},
        {"", kMissingPrefix},
        {" #FFF", kMissingPrefix},
        {"#", kScanError},
        {"#GGG", kScanError},
        {"#   ", kScanError},
        {"#FFFFF", kCountError},
        {"#FFFFFFF", kCountError},
        {"#FF", kCountError},
        {"#FFFFFFFFF", kCountError},
        {"#FFFFFFFFFFFFFFFFFFFFFFFF", kCountError},  // more digits than 64 bits hold: no crash
        {"#F\xF0\x9F\x98\x80", kCountError},         // an emoji counts as one character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Color colour = ColorHex::color(c.text);
        EXPECT_EQ(colour, Color(0, 0, 0, 1));
        const auto lines = takeLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::make_pair(LogLevel::TRACE, std::string(c.line)));
    }
    // Blanks before the digits are skipped by the scanner, yet count as characters: " FFF" is
    // four characters, so the number 0xFFF is read in the RGBA layout.
    EXPECT_EQ(ColorHex::color("# FFF"), Color(0, 1, 1, 1));
    EXPECT_EQ(ColorHex::color("#\n12"), Color(0, 1.0 / 15.0, 2.0 / 15.0, 1));
    EXPECT_TRUE(takeLines().empty());
}

}  // namespace
}  // namespace orvanta
