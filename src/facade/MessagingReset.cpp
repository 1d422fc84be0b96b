#include "facade/MessagingReset.h"

#include "files/QVFileManager.h"
#include "files/images/ImagesManager.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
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
#include "platform/security/Keychain.h"
#include "session/ndrs/NDRSManager.h"
#include "session/support/DescriptionText.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvanta {

using platform::foundation::Error;

namespace {

using Problem = MessagingReset::Problem;

std::string keychainProblem(const std::string& what) {
    return "the keychain " + platform::security::Keychain::shared().filePath().string() + " " + what;
}

// The message both under "Message" and as the description: whichever a host reads names the cause.
Error resetError(const std::string& message) {
    return Error("Messaging", -1, {{"Message", message}, {Error::LocalizedDescriptionKey, message}});
}

std::string readable(const Error& error) { return error.stringValue("Message").value_or(error.localizedDescription()); }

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

bool MessagingReset::forgetPassword(std::string* problem) {
    if (!EncryptionManager::instance().clearKeychain(problem)) return false;
    StringEncryptionTransformer::instance()->clearManager();
    return true;
}

MessagingReset::Problem MessagingReset::keepOnlyTheInstallation(bool resetUnderWay) {
    platform::foundation::UserDefaults::Dictionary kept;
    kept.emplace(QVUserDefaultsKey::HAS_INSTALLED_APP, platform::foundation::PropertyValue(true));
    if (resetUnderWay) kept.emplace(QVUserDefaultsKey::RESET_UNDER_WAY, platform::foundation::PropertyValue(true));
    // What a start that dropped the history still owes the host is kept until the host hears it.
    if (auto owed = QVUserDefaults::standard()->object(QVUserDefaultsKey::HISTORY_DROPPED))
        kept.emplace(QVUserDefaultsKey::HISTORY_DROPPED, std::move(*owed));
    if (QVUserDefaults::standard()->setPersistentDomain(std::move(kept), QV_USER_DEFAULTS_SUITNAME)) return std::nullopt;
    return DataManager::settingsWriteProblem();
}

MessagingReset::Steps MessagingReset::defaultSteps() {
    Steps steps;
    steps.markResetUnderWay = []() -> Problem {
        auto suite = QVUserDefaults::standard();
        suite->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP);
        suite->setBool(true, QVUserDefaultsKey::RESET_UNDER_WAY);
        // Held already (a reset that failed late): only a write proves the file can keep it.
        if (suite->writeNow()) return std::nullopt;
        const auto problem = DataManager::settingsWriteProblem();
        suite->removeObject(QVUserDefaultsKey::RESET_UNDER_WAY);
        return problem;
    };
    steps.clearKeychain = []() -> Problem {
        std::string why;
        if (!forgetPassword(&why)) return keychainProblem("cannot be emptied: " + why);
        return std::nullopt;
    };
    steps.clearUserDefaults = []() -> Problem {
        QVLOG_TRACE("clearQvUserDefaults");
        // One write, never a moment without the file: a start that found none would take itself
        // for a first installation.
        return keepOnlyTheInstallation(true);
    };
    steps.clearSavedPhotos = [](Completion completion, Failure failure) {
        QVLOG_TRACE("Deleting all saved photos");
        QVFileManager::instance().deleteAllFilesFromDisk(std::move(completion), std::move(failure));
    };
    steps.clearSavedPreviewImages = [](Completion completion, Failure failure) {
        QVLOG_TRACE("Deleting all saved preview images");
        LinkPreviewManager::instance().deleteAllPreviewImagesFromDisk(std::move(completion), std::move(failure));
    };
    steps.resetDatabase = [](std::function<void(const std::optional<Error>&)> completion) {
        DataManager::instance().resetDatabase(completion);
    };
    steps.unregisterPushNotifications = [] {};
    steps.clearManagers = &MessagingReset::clearManagers;
    steps.removeAllConversationControllers = [] {};
    steps.keepNewConsumer = []() -> Problem {
        // Made now rather than at their first use: a consumer whose password or id is not kept
        // would be another one at the next start, and everything sent meanwhile lost with it.
        if (!EncryptionManager::instance().getEncryptionKey()) return keychainProblem("cannot keep the new store password");
        DataManager::keepPasswordCheck();
        if (!UserManager::instance().loadUserID()) {
            const auto suite = QVUserDefaults::standard();
            const auto error = suite->writeError();
            return "The new consumer id cannot be kept: " +
                   (error ? error->localizedDescription() : "cannot write " + suite->filePath().string());
        }
        return std::nullopt;
    };
    steps.closeStore = [](const std::string& why) { DataManager::instance().closeStore(why); };
    steps.storeProblem = []() -> Problem {
        if (DataManager::storeOpen()) return std::nullopt;
        return DataManager::instance().storeProblem().value_or("no store is open");
    };
    steps.markResetDone = []() -> Problem {
        auto suite = QVUserDefaults::standard();
        suite->removeObject(QVUserDefaultsKey::RESET_UNDER_WAY);
        if (suite->synchronize()) return std::nullopt;
        return DataManager::settingsWriteProblem();
    };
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
    if (const auto problem = steps.markResetUnderWay()) {
        if (failure) failure(resetError("clearQvUserDefaults failed: " + *problem));
        return;
    }
    // The keychain before the suite: when it cannot be emptied, the consumer id stays with the
    // store it belongs to and nothing else is touched.
    if (const auto problem = steps.clearKeychain()) {
        // Nothing was changed: no start has a reset to finish.
        if (steps.markResetDone) steps.markResetDone();
        if (failure) failure(resetError("clearKeychain failed: " + *problem));
        return;
    }
    // From here on the consumer is forgotten: the reset goes on to its end whatever fails, and its
    // answer says what is left. Settings that cannot be emptied now are tried again at the end.
    auto settingsLeft = std::make_shared<Problem>(steps.clearUserDefaults());
    if (*settingsLeft) QVLOG_ERROR("clearQvUserDefaults failed: " + **settingsLeft);

    if (steps.giveUpUnsentTexts) steps.giveUpUnsentTexts();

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
    auto storeEmptied = std::make_shared<std::atomic<bool>>(false);
    steps.resetDatabase([storeSucceeded, storeFailed, storeEmptied](const std::optional<Error>& failed) {
        if (!failed) {
            storeEmptied->store(true);
            QVLOG_INFO("Deleted database succeeded");
            storeSucceeded();
        } else {
            storeFailed(*failed);
            QVLOG_INFO("Deleted database failed");
        }
    });

    steps.removeAllConversationControllers();
    group.notify(platform::dispatch::Queue::main(), [steps, record, storeEmptied, settingsLeft,
                                                     completion = std::move(completion), failure = std::move(failure)] {
        const auto error = record->take();
        std::vector<std::string> reasons;
        if (error) {
            QVLOG_DEBUG("logout failed error " + DescriptionText::error(*error));
            reasons.push_back(readable(*error));
        }
        // The new consumer's id is kept in the settings, never beside the old consumer's.
        if (*settingsLeft) {
            if (const auto again = steps.clearUserDefaults()) {
                reasons.push_back("clearQvUserDefaults failed: " + *again);
            } else {
                settingsLeft->reset();
            }
        }
        // Forgotten whole: no row and no setting of the old consumer left. Otherwise the mark stays
        // for the next start to finish the job, and no store is open until then, so that nothing
        // is kept or sent as a consumer that start would not have.
        const bool forgotten = storeEmptied->load() && !*settingsLeft;
        if (!forgotten && steps.closeStore) steps.closeStore("the reset under way is finished by the next start");
        steps.clearManagers();
        Problem notKept;
        if (forgotten) {
            notKept = steps.keepNewConsumer ? steps.keepNewConsumer() : std::nullopt;
            // Photos and previews left behind are files no row names: the reset is whole once no
            // row of the old consumer and no lack of a new one is left.
            if (!notKept && steps.markResetDone) notKept = steps.markResetDone();
            if (notKept) {
                reasons.push_back(*notKept);
                // The next start finishes the reset as yet another consumer: nothing is kept or
                // sent as this one.
                if (steps.closeStore) steps.closeStore("the reset under way is finished by the next start");
            }
        }
        const Problem noStore = steps.storeProblem ? steps.storeProblem() : std::nullopt;
        if (reasons.empty() && !noStore) {
            QVLOG_DEBUG("logout success");
            if (completion) completion();
            return;
        }
        std::string reason;
        for (const auto& one : reasons) reason += (reason.empty() ? "" : "; ") + one;
        if (forgotten && !notKept && noStore) reason += (reason.empty() ? "" : "; ") + *noStore;
        QVLOG_ERROR("logout failed: " + reason);
        // What the host may rely on: whether the consumer was forgotten, and what is left to do.
        std::string left;
        if (!forgotten || notKept) {
            left = "The consumer was forgotten, but the reset is not whole: the next start finishes it, and each text "
                   "sent until then is given up (9990)";
        } else if (noStore) {
            left = "The consumer was forgotten and the new consumer kept, but no store is open: each text is given up "
                   "(9990) until a later reset or the next start opens one";
        } else {
            left = "The consumer was forgotten and the new consumer kept; what could not be removed stays on disk, "
                   "read by nothing";
        }
        if (failure) failure(resetError("Logout failed with reason: " + reason + ". " + left));
    });
}

}  // namespace orvanta
