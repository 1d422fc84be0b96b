#include "facade/InstallationCheck.h"

#include "facade/MessagingReset.h"
#include "files/disk/FilesFolder.h"
#include "files/images/ImagesManager.h"
#include "foundation/constants/QVKeychainKey.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/security/KeychainHandler.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/StoreOwner.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/store/StoreFile.h"

#include <filesystem>
#include <system_error>

namespace orvanta {

namespace {

using Problem = std::optional<std::string>;

// Orphans once the password is gone: a folder that cannot be removed costs room, never a row.
void removeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) QVLOG_WARNING("Cannot remove the folder " + folder.string() + ": " + error.message());
}

// The consumer's secrets and files, in the reset's order; the settings are the caller's.
Problem wipeConsumer() {
    if (std::string why; !MessagingReset::forgetPassword(&why)) {
        return "The keychain " + platform::security::Keychain::shared().filePath().string() + " cannot be emptied: " + why;
    }
    removeFolder(FilesFolder::filesDirectoryPath());
    removeFolder(LinkPreviewImagesDirectory::previewImagesDirectoryPath());
    removeFolder(ImagesManager::imagesContainerDiskPath());
    if (const auto failed = DataManager::instance().removeStoreFiles()) {
        return "The store cannot be removed: " + failed->localizedDescription();
    }
    // A process that held the old consumer (an object made before) lets go of him too.
    MessagingReset::clearManagers();
    return std::nullopt;
}

std::filesystem::path storePath() {
    return DataManager::applicationDocumentsDirectory() / DataManager::sdkDatabaseFilename;
}

std::string whatTheSettingsWere(const platform::foundation::UserDefaults& suite) {
    const auto& file = suite.filePath();
    std::error_code error;
    if (std::filesystem::is_symlink(file, error)) return "the library's settings " + file.string() + " are a link to no file";
    if (!std::filesystem::exists(file, error)) return "the library's settings " + file.string() + " are missing";
    return "the library's settings " + file.string() + " hold no installation flag";
}

std::string whatTheKeychainWas() {
    const auto& keychain = platform::security::Keychain::shared();
    const auto file = keychain.filePath();
    std::error_code error;
    if (!std::filesystem::exists(keychain.directory(), error))
        return "the keychain's folder " + keychain.directory().string() + " is missing";
    if (!std::filesystem::exists(file, error)) return "the keychain " + file.string() + " is missing";
    return "the keychain " + file.string() + " holds no store password";
}

// The store's history goes with the keychain, the consumer and what the settings held; the host
// is owed the reason, kept in the settings from the first write on.
InstallationCheck::Outcome dropHistory(const std::string& why, const std::string& consequence) {
    const auto suite = QVUserDefaults::standard();
    QVLOG_WARNING("A store no password of this installation reads: " + why + "; the history is dropped");
    const std::string owed = "The stored conversations were dropped: " + why + ", " + consequence;
    // Marked first, in one write with what is owed: a start cut short from here on is finished by
    // the next one, which says it.
    auto values = suite->dictionaryRepresentation();
    values.insert_or_assign(QVUserDefaultsKey::RESET_UNDER_WAY, platform::foundation::PropertyValue(true));
    values.insert_or_assign(QVUserDefaultsKey::HISTORY_DROPPED, platform::foundation::PropertyValue(owed));
    if (!suite->setPersistentDomain(std::move(values), QV_USER_DEFAULTS_SUITNAME))
        return {DataManager::settingsWriteProblem(), std::nullopt};
    if (auto problem = wipeConsumer()) return {std::move(problem), std::nullopt};
    if (auto problem = MessagingReset::keepOnlyTheInstallation(false)) return {std::move(problem), std::nullopt};
    return {std::nullopt, owed};
}

}  // namespace

InstallationCheck::Outcome InstallationCheck::run() {
    platform::dispatch::assertMain("InstallationCheck::run");
    const auto suite = QVUserDefaults::standard();
    if (suite->readError()) return {};
    const std::string flag = QVUserDefaultsKey::HAS_INSTALLED_APP;
    const std::string mark = QVUserDefaultsKey::RESET_UNDER_WAY;
    // Owed by an earlier start that dropped the history (the one that finishes it says it).
    const auto owed = [&suite]() -> InstallationCheck::Outcome {
        return {std::nullopt, suite->string(QVUserDefaultsKey::HISTORY_DROPPED)};
    };

    if (suite->boolean(mark)) {
        QVLOG_WARNING("A reset was cut short: it is finished before the store opens");
        if (auto problem = wipeConsumer()) return {std::move(problem), std::nullopt};
        // Only the installation flag (and what is owed to the host): the mark goes in the same write.
        if (auto problem = MessagingReset::keepOnlyTheInstallation(false)) return {std::move(problem), std::nullopt};
        return owed();
    }
    const bool installed = suite->boolean(flag) || platform::foundation::UserDefaults::standard()->boolean(flag);
    if (!DataManager::storeFilesExist()) return installed ? owed() : InstallationCheck::Outcome{};

    // What the store says of itself: whose it is and whether it holds a history. A file that
    // cannot be read as a store is the store's start to deal with; until then it counts as one
    // with history. A store this process has open already is read through its own connection: a
    // second one on the file would keep a descriptor SQLite cannot close while the first holds
    // its locks. Read only once the start is known to go on: closing a connection on the file
    // moves a log left by a process that was killed into the file.
    const auto readStore = [] {
        const auto open = DataManager::openStore();
        return open ? StoreOwner::read(open->database()) : StoreOwner::read(storePath());
    };
    std::optional<decltype(readStore())> store;
    const auto holdsHistory = [&] { return !*store || store->value().holdsHistory; };
    // A store that does not go with the keychain and the settings is dropped; one with no history
    // in it goes without a word (nothing was lost), the keychain and the settings staying as they are.
    const auto drop = [&](const std::string& why, const std::string& consequence) -> InstallationCheck::Outcome {
        if (holdsHistory()) return dropHistory(why, consequence);
        QVLOG_INFO("A store with no history beside it that is not this installation's is made again: " + why);
        if (const auto failed = DataManager::instance().removeStoreFiles())
            return {"The store cannot be removed: " + failed->localizedDescription(), std::nullopt};
        return owed();
    };

    // A first installation beside a store: the store's password and consumer id are not those
    // the start would make, so the history goes with the keychain, and the host hears it.
    if (!installed) {
        store = readStore();
        return drop(whatTheSettingsWere(*suite), "so the store's password and consumer were not this installation's");
    }
    // The store's password: a keychain that cannot be read may yet be repaired (nothing is touched);
    // one without the password never gives it back, and a new one would read none of the rows.
    const auto password = KeychainHandler::readString(QVKeychainKey::ENCRYPTION);
    if (password.status == platform::security::KeychainStatus::Failed) {
        return {"The keychain " + platform::security::Keychain::shared().filePath().string() + " cannot be read: " +
                    password.problem + "; it is kept as it is and nothing was changed",
                std::nullopt};
    }
    store = readStore();
    if (!password.value) return drop(whatTheKeychainWas(), "so the stored texts could be read by no password");
    if (!*store) return owed();
    const auto& found = store->value();
    // A store or a keychain that came back from another time (a backup restored in part): the
    // store's values are sealed with another password than the keychain's.
    if (!StoreOwner::readableWith(found, *password.value)) {
        return drop("the keychain " + platform::security::Keychain::shared().filePath().string() +
                        " holds another store password than the one the store " + storePath().string() +
                        " was written with",
                    "so the stored texts could be read by no password");
    }
    // Settings from another time than the store name another consumer: he would write into the
    // store's conversations, which the back end keeps for their own consumer. A store that keeps
    // no consumer yet is judged by those its rows name, before the settings' one is written in.
    const auto consumer = suite->string(UserManager::consumerIdKey);
    if (StoreOwner::belongsToAnother(found, consumer)) {
        return drop("the store " + storePath().string() + " belongs to another consumer than " +
                        (consumer ? "the one the library's settings " + suite->filePath().string() + " name"
                                  : "the library's settings " + suite->filePath().string() + ", which name none"),
                    "so its conversations were not this consumer's");
    }
    return owed();
}

void InstallationCheck::historyDropTold() {
    platform::dispatch::assertMain("InstallationCheck::historyDropTold");
    const auto suite = QVUserDefaults::standard();
    if (!suite->object(QVUserDefaultsKey::HISTORY_DROPPED)) return;
    suite->removeObject(QVUserDefaultsKey::HISTORY_DROPPED);
    // Not written: the next start says it again, which is better than never.
    if (!suite->synchronize()) QVLOG_WARNING(DataManager::settingsWriteProblem());
}

}  // namespace orvanta
