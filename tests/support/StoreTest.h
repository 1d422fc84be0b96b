#pragma once

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Context.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvanta::testing {

// The stored model's singletons as a new process has them: no store open, no password or
// decrypted value held, and managers that load afresh on their next use. Saves already queued
// run first, against the store they were queued for: run later, they would open it again.
// Main queue.
inline void resetStoredModel() {
    platform::dispatch::RunLoop::main().runUntilIdle();
    DataManager::instance().resetStack();
    UserManager::resetForTesting();
    BrandManager::resetForTesting();
}

// The library's store in a folder with the bundle from the source tree, and makers of brands,
// users, conversations and messages. Header-only: for test programs that link the stored model.
class TestStore {
public:
    // Opens the store under root (the application container); false when it cannot start.
    bool start(const std::filesystem::path& root) {
        platform::foundation::ApplicationContainer::shared().setRoot(root);
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        QVUserDefaults::standard()->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP);
        if (!DataManager::instance().initialize()) return false;
        context = DataManager::managedObjectContext();
        return context != nullptr;
    }

    void stop() {
        context.reset();
        resetStoredModel();
    }

    std::shared_ptr<QVBrandEntity> makeBrand(const std::string& uid) {
        auto brand = DataManager::instance().createObject<QVBrandEntity>(true);
        brand->setUid(uid);
        return brand;
    }

    // A new conversation of a new brand; the handler id is given when the test names it.
    std::shared_ptr<QVConversationEntity> makeConversation(const std::string& brandID,
                                                           const std::optional<std::string>& handlerId = std::nullopt) {
        auto conversation = QVConversationEntity::createNewConversation(makeBrand(brandID));
        if (handlerId) conversation->setHandlerId(*handlerId);
        return conversation;
    }

    std::shared_ptr<QVUserEntity> makeUser(const std::string& uid) {
        auto user = DataManager::instance().createObject<QVUserEntity>(true);
        user->setUid(uid);
        return user;
    }

    std::shared_ptr<QVMessageEntity> makeMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                 QVMessageEntity::MessageStatus status) {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setMessageType(QVMessageEntity::MessageType::user);
        if (conversation) message->setOwnerConversation(conversation);
        message->setStatusRaw(std::string(rawValue(status)));
        return message;
    }

    std::shared_ptr<platform::store::Context> context;
};

// A test on a manual clock with the store in a temporary application container.
class StoreTest : public ManualClockTest, public TestStore {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ASSERT_TRUE(start(storeFolder.path() / "app"));
    }

    void TearDown() override {
        stop();
        ManualClockTest::TearDown();
    }

    TemporaryDirectory storeFolder;
};

}  // namespace orvanta::testing
