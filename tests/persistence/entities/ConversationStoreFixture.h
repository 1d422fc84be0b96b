/*
 * Gives conversation tests a fresh store per test and short ways to fill it. Set-up runs from the
 * clock to the store to the context and logs, and teardown undoes it in reverse. The helpers
 * insert objects through the shared DataManager and leave them unsaved, so a test can check
 * behaviour on pending changes first and then call save() to check it again on stored rows.
 */
#pragma once

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Context.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

using ConversationLogCapture = LogCapture;

// The library's store in a temporary application container, the bundle from the source tree,
// logs captured and a manual clock on the main run loop; helpers that make brands, users,
// conversations and messages.
class ConversationStoreTest : public ManualClockTest {
protected:
    using State = QVConversationEntity::ConversationState;
    using Status = QVMessageEntity::MessageStatus;

    void SetUp() override {
        ManualClockTest::SetUp();
        // A fatal failure here ends set-up, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(testStore.start(temp.path() / "app"));
        context = testStore.context;
        logs = ConversationLogCapture::shared();
        // Drops whatever was logged while the store started, so tests count only their own lines.
        logs->clear();
    }

    void TearDown() override {
        // The fixture's hold on the context is given up before the store behind it stops.
        context.reset();
        testStore.stop();
        ManualClockTest::TearDown();
    }

    std::shared_ptr<QVBrandEntity> makeBrand(const std::string& uid) {
        auto brand = DataManager::instance().createObject<QVBrandEntity>(true);
        brand->setUid(uid);
        return brand;
    }

    std::shared_ptr<QVConversationEntity> makeConversation(const std::string& brandID = "brand-1") {
        return QVConversationEntity::createNewConversation(makeBrand(brandID));
    }

    std::shared_ptr<QVUserEntity> makeUser(const std::string& uid) {
        auto user = DataManager::instance().createObject<QVUserEntity>(true);
        user->setUid(uid);
        return user;
    }

    // The status is passed as raw text so that tests can store spellings the enum cannot produce,
    // such as "Pending". A timestamp, author or status that is not given is never set, which
    // leaves the field absent.
    std::shared_ptr<QVMessageEntity> addMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                std::optional<double> timestamp,
                                                const std::shared_ptr<QVUserEntity>& author = nullptr,
                                                const std::optional<std::string>& statusRaw = std::nullopt) {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        if (timestamp) message->setTimestamp(platform::foundation::Date(*timestamp));
        message->setMessageType(QVMessageEntity::MessageType::remoteUser);
        message->setOwnerConversation(conversation);
        if (author) message->setOwnerUser(author);
        if (statusRaw) message->setStatusRaw(statusRaw);
        return message;
    }

    // A value returned by the context's save counts as a failure. The assertion returns only from
    // this helper, so the calling test carries on after it.
    void save() { ASSERT_FALSE(context->save().has_value()); }

    // Declared before the store, so it is destroyed after it.
    TemporaryDirectory temp;
    TestStore testStore;
    std::shared_ptr<platform::store::Context> context;
    std::shared_ptr<ConversationLogCapture> logs;
};

}  // namespace orvanta::testing
