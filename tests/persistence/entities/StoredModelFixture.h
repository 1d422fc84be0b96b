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
#include "platform/store/FetchRequest.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

using ModelLogCapture = LogCapture;

// The library's store in a temporary application container (store, defaults and keychain),
// the bundle from the source tree, logs captured, a manual clock on the main run loop.
class StoredModelTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ASSERT_TRUE(testStore.start(temp.path() / "app"));
        context = testStore.context;
        logs = ModelLogCapture::shared();
        logs->clear();
    }

    void TearDown() override {
        context.reset();
        testStore.stop();
        ManualClockTest::TearDown();
    }

    // Stored rows of the entity (its sub-entities included), counted by the store: unsaved
    // inserts do not count.
    std::size_t storedCount(const std::string& entityName) {
        platform::store::FetchRequest request(entityName);
        request.includesPendingChanges = false;
        auto counted = context->count(request);
        EXPECT_TRUE(counted.ok());
        return counted.ok() ? counted.value() : 0;
    }

    // Objects of the entity the context sees, unsaved ones included.
    std::size_t liveCount(const std::string& entityName) {
        auto counted = context->count(platform::store::FetchRequest(entityName));
        EXPECT_TRUE(counted.ok());
        return counted.ok() ? counted.value() : 0;
    }

    void save() { ASSERT_FALSE(context->save().has_value()); }

    TemporaryDirectory temp;
    TestStore testStore;
    std::shared_ptr<platform::store::Context> context;
    std::shared_ptr<ModelLogCapture> logs;
};

}  // namespace orvanta::testing
