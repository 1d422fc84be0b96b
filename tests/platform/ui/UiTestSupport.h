/*
 * Gives UI tests a fixture that resets shared UI state before and after each test, and a
 * controller that logs its life-cycle callbacks. Tests derive from UiTest, open windows through
 * showWindow and may pass a JournalController as root, then compare its journal with the expected
 * order.
 */
#pragma once

#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/MenuController.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/views/Accessibility.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta::testing {

// A manual clock and a fresh screen world: application, keyboard, menu, registries.
class UiTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        resetWorld();
    }
    // The first responder is dropped first so that runUntilIdle also drains work this may queue,
    // and resetWorld then runs on an idle state. The base TearDown comes last, mirroring SetUp.
    void TearDown() override {
        platform::ui::Responder::dropFirstResponder();
        runUntilIdle();
        resetWorld();
        ManualClockTest::TearDown();
    }

    static void resetWorld() {
        using namespace platform::ui;
        Application::shared().reset();
        Accessibility::reset();
        MenuController::shared().reset();
        Storyboard::unregisterAll();
        Nib::unregisterAll();
        ViewController::clearPresentationWarnings();
        Screen::main().reset();
        Device::current().reset();
    }

    // A visible key window of the screen's size.
    std::shared_ptr<platform::ui::Window> showWindow(const std::shared_ptr<platform::ui::ViewController>& root = nullptr) {
        auto window = platform::ui::Window::make();
        // The root goes in before the window is shown, so it is already in place when the window
        // becomes key and visible.
        if (root) window->setRootViewController(root);
        window->makeKeyAndVisible();
        windows_.push_back(window);
        return window;
    }

    // Holds a strong reference to each shown window, so it outlives the test's local pointer and
    // TearDown too.
    std::vector<std::shared_ptr<platform::ui::Window>> windows_;
};

// A controller that writes its life-cycle callbacks into a shared journal.
class JournalController : public platform::ui::ViewController {
public:
    // The journal must not be null, because note dereferences it unchecked. Several controllers
    // may share one, which keeps their callbacks in a single order.
    JournalController(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}

    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("viewWillAppear"); }
    void viewDidAppear(bool) override { note("viewDidAppear"); }
    void viewWillDisappear(bool) override {
        // The flags are read during the callback. A controller named "a" that is being dismissed
        // logs "a.viewWillDisappear dismissed"; one leaving its parent gets " popped" instead, and
        // both suffixes if both hold.
        note(std::string("viewWillDisappear") + (isBeingDismissed() ? " dismissed" : "") +
             (isMovingFromParent() ? " popped" : ""));
    }
    void viewDidDisappear(bool) override { note("viewDidDisappear"); }

private:
    void note(const std::string& what) { journal_->push_back(name_ + "." + what); }
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};

}  // namespace orvanta::testing
