#pragma once

#include "foundation/constants/BundleIdentifier.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/ImageResources.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/views/Accessibility.h"
#include "support/TestSupport.h"
#include "views/ViewNibs.h"

namespace orvanta::testing {

// Virtual clock, the library's bundle and the view nibs; every shared toolkit state reset
// around each test.
class ViewsTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::foundation::Bundle::resetAll();
        platform::media::ImageResources::clearCache();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        platform::ui::Nib::unregisterAll();
        ViewNibs::registerAll();
        platform::ui::Accessibility::reset();
        platform::ui::Application::shared().reset();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        ManualClockTest::TearDown();
        platform::ui::Nib::unregisterAll();
        platform::ui::Accessibility::reset();
        platform::foundation::Bundle::resetAll();
        platform::media::ImageResources::clearCache();
    }
    // A visible key window whose root controller presents the screens under test.
    void showRoot() {
        root = std::make_shared<platform::ui::ViewController>();
        window = platform::ui::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runUntilIdle();
    }
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::Window> window;

    // Frames of 1/60 s until `seconds` of clock time have passed.
    void frames(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) advance(1.0 / 60);
    }
};

}  // namespace orvanta::testing
