#pragma once

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"
#include "platform/store/StoreFile.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {

using StackLogCapture = LogCapture;

// An application container in a temporary folder (Documents, preferences, keychain), the
// library's bundle from the source tree, logs captured, a manual clock on the main run loop.
class StackTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::foundation::ApplicationContainer::shared().setRoot(appRoot());
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        logs = StackLogCapture::shared();
        logs->clear();
    }

    void TearDown() override {
        resetStoredModel();
        ManualClockTest::TearDown();
    }

    std::filesystem::path appRoot() const { return temp.path() / "app"; }
    std::filesystem::path documents() const { return appRoot() / "Documents"; }
    std::filesystem::path databasePath() const { return documents() / DataManager::sdkDatabaseFilename; }

    // Marks the installation as known, so that start-up leaves the keychain alone.
    static void markInstalled() { QVUserDefaults::standard()->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP); }

    // Starts the stack and fails the test when it does not come up.
    std::shared_ptr<platform::store::Context> start() {
        EXPECT_TRUE(manager.initialize());
        auto context = DataManager::managedObjectContext();
        EXPECT_NE(context, nullptr);
        return context;
    }

    // Rows of the root entity's table, read straight from SQLite.
    std::int64_t rowCount(const std::string& table) {
        auto store = DataManager::persistentStoreCoordinator();
        auto rows = store->database().query("SELECT count(*) FROM \"" + table + "\"");
        EXPECT_TRUE(rows.ok());
        return rows.ok() ? rows.value()[0][0].integer().value_or(-1) : -1;
    }

    TemporaryDirectory temp;
    DataManager& manager = DataManager::instance();
    std::shared_ptr<StackLogCapture> logs;
};

}  // namespace orvanta::testing
