#include "facade/InstallationCheck.h"

#include "facade/MessagingReset.h"
#include "files/disk/FilesFolder.h"
#include "files/images/ImagesManager.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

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
    if (!MessagingReset::forgetPassword()) {
        return "The keychain " + platform::security::Keychain::shared().filePath().string() + " cannot be emptied";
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

std::string whatTheSettingsWere(const platform::foundation::UserDefaults& suite) {
    const auto& file = suite.filePath();
    std::error_code error;
    if (std::filesystem::is_symlink(file, error)) return "the library's settings " + file.string() + " are a link to no file";
    if (!std::filesystem::exists(file, error)) return "the library's settings " + file.string() + " are missing";
    return "the library's settings " + file.string() + " hold no installation flag";
}

}  // namespace

InstallationCheck::Outcome InstallationCheck::run() {
    platform::dispatch::assertMain("InstallationCheck::run");
    const auto suite = QVUserDefaults::standard();
    if (suite->readError()) return {};
    const std::string flag = QVUserDefaultsKey::HAS_INSTALLED_APP;
    const std::string mark = QVUserDefaultsKey::RESET_UNDER_WAY;

    if (suite->boolean(mark)) {
        QVLOG_WARNING("A reset was cut short: it is finished before the store opens");
        if (auto problem = wipeConsumer()) return {std::move(problem), std::nullopt};
        // Only the installation flag: the mark goes in the same write.
        return {MessagingReset::keepOnlyTheInstallation(false), std::nullopt};
    }
    if (suite->boolean(flag) || platform::foundation::UserDefaults::standard()->boolean(flag)) return {};
    if (!DataManager::storeFilesExist()) return {};

    // A first installation beside a store: the store's password and consumer id are not those
    // the start would make, so the history goes with the keychain, and the host hears it.
    const std::string why = whatTheSettingsWere(*suite);
    QVLOG_WARNING("First installation beside a store: " + why + "; the history is dropped");
    // Marked first: a start cut short from here on is finished by the next one.
    suite->setBool(true, mark);
    if (!suite->synchronize()) return {DataManager::settingsWriteProblem(), std::nullopt};
    if (auto problem = wipeConsumer()) return {std::move(problem), std::nullopt};
    if (auto problem = MessagingReset::keepOnlyTheInstallation(false)) return {std::move(problem), std::nullopt};
    return {std::nullopt, "The stored conversations were dropped: " + why +
                              ", so the store's password and consumer were not this installation's"};
}

}  // namespace orvanta
