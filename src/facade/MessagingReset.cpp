#include "facade/MessagingReset.h"

#include "files/QVFileManager.h"
#include "files/images/ImagesManager.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "linkpreview/LinkPreviewManager.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/managers/UserManager.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/StringEncryptionTransformer.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "session/ndrs/NDRSManager.h"
#include "session/support/DescriptionText.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanta {

using platform::foundation::Error;

namespace {

Error resetError(const std::string& message) { return Utils::createError("Messaging", -1, message); }

// What the members write from their threads: the last error recorded.
struct Record {
    std::mutex mutex;
    std::optional<Error> error;

    void put(const Error& failed) {
        std::lock_guard lock(mutex);
        error = failed;
    }
    std::optional<Error> take() {
        std::lock_guard lock(mutex);
        return error;
    }
};

// One member of the group: leaves it once, whichever of its closures comes first and however
// often they come.
struct Member {
    Member(std::string name, platform::dispatch::Group group, std::shared_ptr<Record> record)
        : name(std::move(name)), group(std::move(group)), record(std::move(record)) {
        this->group.enter();
    }

    MessagingReset::Completion success(std::shared_ptr<Member> self) {
        return [self] {
            if (self->left.exchange(true)) return;
            QVLOG_DEBUG(self->name + " success");
            self->group.leave();
        };
    }
    MessagingReset::Failure failure(std::shared_ptr<Member> self, std::string failedLine) {
        return [self, failedLine = std::move(failedLine)](const Error& error) {
            if (self->left.exchange(true)) return;
            self->record->put(error);
            if (!failedLine.empty()) QVLOG_DEBUG(failedLine);
            self->group.leave();
        };
    }

    const std::string name;
    platform::dispatch::Group group;
    const std::shared_ptr<Record> record;
    std::atomic<bool> left{false};
};

}  // namespace

MessagingReset::Steps MessagingReset::defaultSteps() {
    Steps steps;
    steps.keepInstallationFlag = [] { return DataManager::instance().keepInstallationFlag(); };
    steps.clearKeychain = [] {
        if (!EncryptionManager::instance().clearKeychain()) return false;
        StringEncryptionTransformer::instance()->clearManager();
        return true;
    };
    steps.clearUserDefaults = [] {
        QVLOG_TRACE("clearQvUserDefaults");
        QVUserDefaults::standard()->removePersistentDomain(QV_USER_DEFAULTS_SUITNAME);
        // Written back at once, before anything can make the store's next password.
        return DataManager::instance().keepInstallationFlag();
    };
    steps.clearSavedPhotos = [](Completion completion, Failure failure) {
        QVLOG_TRACE("Deleting all saved photos");
        QVFileManager::instance().deleteAllFilesFromDisk(std::move(completion), std::move(failure));
    };
    steps.clearSavedPreviewImages = [](Completion completion, Failure failure) {
        QVLOG_TRACE("Deleting all saved preview images");
        LinkPreviewManager::instance().deleteAllPreviewImagesFromDisk(std::move(completion), std::move(failure));
    };
    steps.resetDatabase = [](std::function<void(bool)> completion) {
        DataManager::instance().resetDatabase(completion);
    };
    steps.unregisterPushNotifications = [] {};
    steps.clearManagers = &MessagingReset::clearManagers;
    steps.removeAllConversationControllers = [] {};
    return steps;
}

void MessagingReset::clearManagers() {
    QVLOG_TRACE("clearManagers");
    EncryptionManager::instance().clearManager();
    NDRSManager::instance().clearManager();
    QVFileManager::instance().clearManager();
    BrandManager::instance().clearManager();
    UserManager::instance().clearManager();
    ImagesManager::instance().clearManager();
    LinkPreviewManager::instance().clearManager();
    DataManager::instance().clearManager();
    StringEncryptionTransformer::instance()->clearManager();
}

void MessagingReset::reset(const Steps& steps, Completion completion, Failure failure) {
    platform::dispatch::assertMain("MessagingReset::reset");
    QVLOG_TRACE("Messaging Reset");
    // A suite that cannot be written would lose the flag once the keychain is empty: the next
    // start would wipe the password made after the reset.
    if (!steps.keepInstallationFlag()) {
        if (failure) failure(resetError("clearQvUserDefaults failed"));
        return;
    }
    // The keychain before the suite: when it cannot be emptied, the consumer id stays with the
    // store it belongs to and nothing else is touched.
    if (!steps.clearKeychain()) {
        if (failure) failure(resetError("clearKeychain failed"));
        return;
    }
    if (!steps.clearUserDefaults()) {
        // The next start would take itself for a first installation and wipe whatever password
        // came next: the store and the managers keep the password they have.
        if (failure) failure(resetError("clearQvUserDefaults failed"));
        return;
    }

    platform::dispatch::Group group;
    auto record = std::make_shared<Record>();

    auto photos = std::make_shared<Member>("clearSavedPhotos", group, record);
    QVLOG_DEBUG("clearSavedPhotos");
    steps.clearSavedPhotos(photos->success(photos), photos->failure(photos, "clearSavedPhotos failed"));

    auto previews = std::make_shared<Member>("clearSavedPreviewImages", group, record);
    QVLOG_DEBUG("clearSavedPreviewImages");
    steps.clearSavedPreviewImages(previews->success(previews), previews->failure(previews, "clearSavedPreviewImages failed"));

    group.enter();
    QVLOG_DEBUG("unregister Push Notifications");
    steps.unregisterPushNotifications();
    group.leave();

    auto store = std::make_shared<Member>("clearLocalDatabase", group, record);
    QVLOG_DEBUG("clearLocalDatabase");
    auto storeSucceeded = store->success(store);
    auto storeFailed = store->failure(store, "clearLocalDatabase failed");
    steps.resetDatabase([storeSucceeded, storeFailed](bool deleted) {
        if (deleted) {
            QVLOG_INFO("Deleted database succeeded");
            storeSucceeded();
        } else {
            storeFailed(resetError("Deleted database failed"));
            QVLOG_INFO("Deleted database failed");
        }
    });

    steps.removeAllConversationControllers();
    group.notify(platform::dispatch::Queue::main(),
                 [record, clear = steps.clearManagers, completion = std::move(completion),
                  failure = std::move(failure)] {
                     clear();
                     const auto error = record->take();
                     if (!error) {
                         QVLOG_DEBUG("logout success");
                         if (completion) completion();
                         return;
                     }
                     QVLOG_DEBUG("logout failed error " + DescriptionText::error(*error));
                     if (failure) failure(resetError("Logout failed with reason: " + error->localizedDescription()));
                 });
}

}  // namespace orvanta
