#pragma once

#include "facade/Messaging.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/Reachability.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/ViewController.h"
#include "session/http/HttpRequestRunner.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvanta::testing {

// Puts back what the library keeps per process once a host's Messaging object is gone: the
// store, the managers and the engine, the screens' registrations, the application and its
// bundles, the logs.
inline void resetLibraryState() {
    DataManager::instance().resetStack();
    UserManager::resetForTesting();
    BrandManager::resetForTesting();
    ZEMConversationHandler::instance().resetForTesting();
    ZEMManager::instance().resetForTesting();
    platform::ui::Storyboard::unregisterAll();
    platform::ui::Nib::unregisterAll();
    platform::ui::Application::shared().reset();
    platform::foundation::Bundle::resetAll();
    LogsManager::instance().clearManager();
}

// A Messaging object on a store in a fresh folder, with the host's window on screen and no real
// network (the session stays down). Everything the library keeps per process is put back after
// each test, so the program passes when its tests run in one process.
class FacadeTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        // First of all: what the resets below write goes to this test's folder, not to the
        // removed folder of the test before.
        platform::foundation::ApplicationContainer::shared().setRoot(folder.path() / "app");
        // An earlier test's last object closed the library's requests; a new process has them open.
        HttpRequestRunner::shared().open();
        auto& logs = LogsManager::instance();
        logs.clearManager();
        logs.setLogLevel(LogLevel::TRACE);
        logs.setHostAppLogLevel(LogLevel::TRACE);
        logs.initialize("", tap, std::nullopt);
        platform::net::Reachability::shared().setOverride(false);
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        platform::ui::Application::shared().reset();
        hostRoot = std::make_shared<platform::ui::ViewController>();
        hostWindow = platform::ui::Window::make();
        hostWindow->setRootViewController(hostRoot);
        hostWindow->makeKeyAndVisible();
        runUntilIdle();
    }

    void TearDown() override {
        messaging.reset();
        hostWindow.reset();
        hostRoot.reset();
        runUntilIdle();
        ManualClockTest::TearDown();
        resetLibraryState();
        platform::net::Reachability::shared().setOverride(std::nullopt);
    }

    static std::shared_ptr<Messaging> create() {
        return Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"));
    }

    TemporaryDirectory folder;
    std::shared_ptr<LogCapture> tap = std::make_shared<LogCapture>();
    std::shared_ptr<platform::ui::ViewController> hostRoot;
    std::shared_ptr<platform::ui::Window> hostWindow;
    std::shared_ptr<Messaging> messaging;
};

}  // namespace orvanta::testing
