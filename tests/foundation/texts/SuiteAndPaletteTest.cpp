/*
 * Checks the library's own defaults suite and its fixed colours and sizes. The suite has to be one
 * shared object, separate from the application's defaults, and usable after its domain is removed.
 * The palette is compared component by component with hexadecimal values.
 */
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/utilities/DisplayConstants.h"
#include "foundation/utilities/QVColor.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(LibrarySuiteTest, OneSuiteApartFromTheApplicationsThatSurvivesItsReset) {
    testing::TemporaryDirectory container;
    // The root is moved to a temporary directory before the suite is asked for, so that stored
    // values stay out of a real container.
    platform::foundation::ApplicationContainer::shared().setRoot(container.path());

    const auto suite = QVUserDefaults::standard();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite, qvStandardUserDefaults());
    EXPECT_EQ(suite->suiteName(), "com.tidewell.qvmessagingsdk");
    EXPECT_NE(suite, platform::foundation::UserDefaults::standard());

    suite->setInteger(2, QVUserDefaultsKey::LOG_LEVEL);
    suite->set(std::string("agent-1"), QVUserDefaultsKey::AGENT_ID);
    // The value was written to the suite, so finding it here would mean that the two stores share
    // their keys.
    EXPECT_FALSE(platform::foundation::UserDefaults::standard()->object(QVUserDefaultsKey::AGENT_ID).has_value());

    suite->removePersistentDomain(QV_USER_DEFAULTS_SUITNAME);
    EXPECT_FALSE(suite->object(QVUserDefaultsKey::LOG_LEVEL).has_value());
    EXPECT_FALSE(suite->object(QVUserDefaultsKey::AGENT_ID).has_value());
    // The object obtained before the reset is still the one standard() returns: a write through
    // the old pointer is read back through a new call.
    suite->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP);
    EXPECT_TRUE(QVUserDefaults::standard()->boolean(QVUserDefaultsKey::HAS_INSTALLED_APP));
}

TEST(PaletteTest, ColoursAndSizes) {
    using platform::ui::Color;
    struct Case {
        // Holds a reference, so the palette functions must return objects that outlive the table.
        const Color& color;
        int red, green, blue;
    };
    const std::vector<Case> palette = {
        {QVColor::QVBlue(), 0x00, 0x4d, 0xc9},      {QVColor::QVDarkGray1(), 0x46, 0x47, 0x4a},
        {QVColor::QVDarkGray2(), 0x5b, 0x5c, 0x5e}, {QVColor::QVLightGray1(), 0xed, 0xed, 0xed},
        {QVColor::QVLightGray2(), 0xf5, 0xf5, 0xf5}, {QVColor::QVGray(), 0x94, 0x95, 0x96},
        {QVColor::QVError(), 0xde, 0x0a, 0x23},     {QVColor::QVGreen(), 0x22, 0x9a, 0x49},
        {QVColor::QVLightBlue(), 0x00, 0x7a, 0xff}, {QVColor::QVDisabled(), 0xb7, 0xb8, 0xb9},
    };
    std::set<std::string> distinct;
    for (const auto& c : palette) {
        // Components are fractions of 1. Blue's green part 0x4d is 77, stored as about 0.302, and
        // the tolerance absorbs the rounding when it is scaled back.
        EXPECT_NEAR(c.color.red * 255, c.red, 1e-6);
        EXPECT_NEAR(c.color.green * 255, c.green, 1e-6);
        EXPECT_NEAR(c.color.blue * 255, c.blue, 1e-6);
        EXPECT_EQ(c.color.alpha, 1.0);
        distinct.insert(c.color.debugDescription());
    }
    // Two colours with the same description would collapse in the set and make it smaller than the
    // palette.
    EXPECT_EQ(distinct.size(), palette.size());
    EXPECT_EQ(&QVColor::QVBlue(), &QVColor::QVBlue());  // made once

    EXPECT_EQ(CELL_PHOTO_WIDTH, 150.0);
    EXPECT_EQ(THUMBNAIL_MAX_WIDTH_SIZE, 120.0);
    EXPECT_EQ(THUMBNAIL_MAX_HEIGHT_SIZE, THUMBNAIL_MAX_WIDTH_SIZE);
}

}  // namespace
}  // namespace orvanta
