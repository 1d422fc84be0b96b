#include "CellsTestFixture.h"
#include "foundation/constants/BundleIdentifier.h"
#include "platform/media/ImageResources.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using CellImagesTest = CellsTest;

// Every image a cell looks up by name is in the library's own bundle.
TEST_F(CellImagesTest, TheBundleHoldsEveryImageTheCellsLoad) {
    platform::media::ImageResources::installNamedLoader();
    for (const char* name : {"sent", "received", "remoteUserAvatarIcon", "brandDefaultAvatar", "brokenImage",
                             "downloadErrorImage", "downloadButtonImage", "loader_white", "pci_form",
                             "pci_form_with_status", "pci_form_no_access_icon", "pci_form_error_icon",
                             "pci_form_submitted_icon"}) {
        const auto image = platform::ui::Image::named(name, bundleIdentifier);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
    }
}

}  // namespace
}  // namespace orvanta::testing
