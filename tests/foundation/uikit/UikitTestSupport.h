/*
 * Gives UI tests a base fixture that starts and ends with a reset shared application. Windows
 * opened through showWindow stay owned by the fixture until tear-down.
 */
#pragma once

#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/Responder.h"
#include "support/TestSupport.h"

#include <memory>
#include <vector>

namespace orvanta::testing {

// A manual clock, a fresh application and the windows a test shows.
class UikitTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::ui::Application::shared().reset();
        platform::ui::ViewController::clearPresentationWarnings();
    }
    void TearDown() override {
        // The first responder is dropped and the loop drained before windows_ is cleared, so work
        // still queued runs while the fixture's windows are alive.
        platform::ui::Responder::dropFirstResponder();
        runUntilIdle();
        windows_.clear();
        platform::ui::Application::shared().reset();
        ManualClockTest::TearDown();
    }

    // A visible key window of the screen's size.
    std::shared_ptr<platform::ui::Window> showWindow(const std::shared_ptr<platform::ui::ViewController>& root) {
        auto window = platform::ui::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        windows_.push_back(window);
        runUntilIdle();
        return window;
    }

    // Keeps a reference to each shown window, so a test may ignore the pointer that showWindow
    // returns.
    std::vector<std::shared_ptr<platform::ui::Window>> windows_;
};

}  // namespace orvanta::testing
