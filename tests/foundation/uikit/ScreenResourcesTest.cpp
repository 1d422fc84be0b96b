// The start-up step that makes the library's interface resources and named images usable.
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/InterfaceBuilderSupport.h"
#include "foundation/uikit/ScreenResources.h"
#include "foundation/uikit/TopAlignedLabel.h"
#include "foundation/uikit/UIReplaceSegue.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/ImageResources.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/StoryboardSegue.h"
#include "platform/ui/views/View.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <any>
#include <thread>
#include <vector>

namespace {

using orvanta::InterfaceBuilderSupport;
using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::View;

class ScreenResourcesTest : public ::testing::Test {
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

TEST_F(ScreenResourcesTest, InstallsTheInterfaceClassesTheirKeysAndTheNamedImagesOnceFromAnyThread) {
    ASSERT_TRUE(platform::foundation::Bundle::registerBundle(orvanta::bundleIdentifier,
                                                             orvanta::testing::sourceDir() / "resources"));
    // A host may start the library on any thread, and more than once.
    std::vector<std::thread> starts;
    for (int i = 0; i < 4; ++i) starts.emplace_back([] { orvanta::installScreenResources(); });
    for (auto& start : starts) start.join();
    orvanta::installScreenResources();

    // Named images come from the library's bundle (what the settings' default images use).
    const auto icon = Image::named("sendMessageIcon", orvanta::bundleIdentifier);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->hasPixels());
    EXPECT_FALSE(Image::named("noSuchImage", orvanta::bundleIdentifier));
    EXPECT_FALSE(Image::named("sendMessageIcon", "com.example.other"));

    // The properties the interface resources set by key, and the classes they name.
    auto view = View::make(Rect(0, 0, 40, 40));
    ASSERT_TRUE(view->setValueForKey("cornerRadius", 0.5));
    EXPECT_DOUBLE_EQ(std::any_cast<double>(view->valueForKey("cornerRadius")), 20.0);
    EXPECT_TRUE(view->setValueForKey("className", std::string("label")));
    EXPECT_TRUE(std::dynamic_pointer_cast<orvanta::TopAlignedLabel>(
        InterfaceBuilderSupport::makeView("OrvantaMessaging.TopAlignedLabel", Rect(0, 0, 10, 10))));
    EXPECT_TRUE(std::dynamic_pointer_cast<orvanta::UIReplaceSegue>(
        InterfaceBuilderSupport::makeSegue("OrvantaMessaging.UIReplaceSegue", "replace", nullptr, nullptr)));
}

}  // namespace
