/*
 * Runs the steps that uploads and downloads to the object store share, with the subclass supplying
 * the direction and the transfer. On the main queue, begin checks the file and looks up the host
 * for its brand, then hostFound builds the URL, marks the file as transferring and starts the
 * transfer. Every outcome, early refusals included, ends in settle, which saves the file's final
 * state before anyone is told. Observers set on the file and the callbacks given to the operation
 * are separate, and a cancel clears only the latter.
 */
#include "files/objectstore/ObjectStoreOperation.h"

#include "files/QVFileManager.h"
#include "files/objectstore/ObjectStoreURL.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "session/ndrs/NDRSManager.h"
#include "session/support/DescriptionText.h"

#include <algorithm>

namespace orvanta {

using platform::foundation::Error;
using FileState = QVFileEntity::FileState;

ObjectStoreOperation::ObjectStoreOperation(Direction direction, std::shared_ptr<QVFileEntity> file,
                                           std::string relativePath, std::string tempURLSig,
                                           std::string tempURLExpiry, FileCompletion completion, Failure failure)
    : file(std::move(file)),
      relativePath(std::move(relativePath)),
      tempURLSig(std::move(tempURLSig)),
      tempURLExpiry(std::move(tempURLExpiry)),
      direction_(direction),
      callbacks_(std::move(completion), std::move(failure)) {}

std::shared_ptr<ObjectStoreOperation> ObjectStoreOperation::self() {
    return std::static_pointer_cast<ObjectStoreOperation>(shared_from_this());
}

Error ObjectStoreOperation::makeError(long code, const std::string& message) const {
    // The subclass's type name serves as the error domain, so equal codes from an upload and a
    // download can be told apart.
    return Utils::createError(direction_.typeName, code, message);
}

void ObjectStoreOperation::start() {
    QVOperation::start();
    // A cancel drops only the callbacks: the transfer still runs. The file is the main queue's.
    platform::dispatch::Queue::main().async([self = self()] { self->begin(); });
}

void ObjectStoreOperation::clearOperationOnCancel() {
    callbacks_.clear();
}

void ObjectStoreOperation::begin() {
    // A missing file also gives no message, so it ends in the first branch and the later ones can
    // use file without a check.
    const auto message = file ? file->ownerMessage() : nullptr;
    std::optional<Error> error;
    std::filesystem::path fullPath;
    if (!message) {
        error = makeError(OwnerBrandErrorCode, "Failed to get owner brand uid!");
    } else if (const auto relativeFile = file->relativeFilePath(); !relativeFile) {
        error = makeError(RelativeFileErrorCode, "Failed to get relative file!");
    } else {
        fullPath = QVFileManager::filesDirectoryPath() / *relativeFile;
        error = checkLocalPath(fullPath);
    }
    if (error) {
        QVLOG_INFO(error->localizedDescription());
        // The file goes to the failed state here although it was never marked as transferring.
        invokeFailure(*error);
        return;
    }
    // A missing conversation or brand gives an empty brand id, which the domain service refuses
    // at once: the operation still ends.
    const auto conversation = message->ownerConversation();
    const auto brand = conversation ? conversation->ownerBrand() : nullptr;
    const std::string brandID = brand ? brand->uid() : std::string();
    // The lookup does not keep the operation alive. If it is gone when the answer comes, nothing
    // is sent and no callback runs.
    std::weak_ptr<ObjectStoreOperation> weakSelf = self();
    NDRSManager::instance().getNDRSDomain(
        brandID, NDRSService::stovra,
        [weakSelf, fullPath](const std::string& host) {
            auto strong = weakSelf.lock();
            if (!strong) {
                QVLOG_TRACE("self is nil");
                return;
            }
            strong->hostFound(host, fullPath);
        },
        [weakSelf](const Error& lookupError) {
            if (auto strong = weakSelf.lock()) strong->invokeFailure(lookupError);
        });
}

void ObjectStoreOperation::hostFound(const std::string& host, const std::filesystem::path& fullPath) {
    platform::dispatch::assertMain("ObjectStoreOperation::hostFound");
    const auto url = ObjectStoreURL::build(host, relativePath, tempURLSig, tempURLExpiry);
    if (!url) {
        // The back end's path would leave the object store's host or folder: nothing is sent.
        const auto error = makeError(InvalidURLErrorCode, "Refused object store path: " + relativePath);
        QVLOG_INFO(error.localizedDescription());
        invokeFailure(error);
        return;
    }
    QVLOG_DEBUG(std::string(direction_.startedText) + DescriptionText::number(file->fileSize().value_or(0)) +
                " at path: file://" + fullPath.string() + " to url: " + DescriptionText::urlForLog(*url));
    // The state is saved and the observer told 0.0 before the transfer starts, so that no progress
    // or outcome can come ahead of them. Using file unchecked relies on begin having refused a
    // missing one.
    file->setState(direction_.transferring);
    ManagedObjectAdditions::saveContext(file);
    if (file->uploading && direction_.transferring == FileState::Uploading) file->uploading(0.0);
    if (file->downloading && direction_.transferring == FileState::Downloading) file->downloading(0.0);
    startTransfer(*url, fullPath);
}

void ObjectStoreOperation::transferCompleted(const std::string& shownPath) {
    QVLOG_DEBUG(std::string(direction_.completedText) + shownPath);
    invokeCompletion();
}

void ObjectStoreOperation::transferProgressed(std::optional<double> fraction) {
    // An unknown total has no fraction: the observer keeps showing what it showed.
    if (!fraction) {
        QVLOG_DEBUG(std::string(direction_.progressedText) + "indeterminate");
        return;
    }
    // Observers can rely on a value from 0 to 1: a reported 1.2 becomes 1.0 and -0.1 becomes 0.0.
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    QVLOG_DEBUG(std::string(direction_.progressedText) + DescriptionText::number(clamped));
    // The file belongs to the main queue, so its observers are looked up there, at the time of the
    // call. The strong reference keeps the operation and its file alive until then.
    platform::dispatch::Queue::main().async([self = self(), clamped] {
        const auto& target = self->file;
        if (self->direction_.transferring == FileState::Uploading) {
            if (target->uploading) target->uploading(clamped);
        } else if (target->downloading) {
            target->downloading(clamped);
        }
    });
}

void ObjectStoreOperation::transferFailed(const Error& error) {
    QVLOG_DEBUG(std::string(direction_.failedText) + DescriptionText::error(error));
    invokeFailure(error);
}

void ObjectStoreOperation::invokeCompletion() {
    logCompleted();
    // Posted even from the main queue, unlike a failure, so the file's state is unchanged when
    // this returns.
    platform::dispatch::Queue::main().async([self = self()] { self->settle(FileState::Synced, std::nullopt); });
}

void ObjectStoreOperation::invokeFailure(const Error& error) {
    logFailed();
    auto settleFailure = [self = self(), error] { self->settle(self->direction_.failed, error); };
    // On the main queue the failed state is set and saved before this returns; from another thread
    // the same work is posted, as the file may only be touched there.
    if (platform::dispatch::isMainThread()) {
        settleFailure();
    } else {
        platform::dispatch::Queue::main().async(std::move(settleFailure));
    }
}

void ObjectStoreOperation::settle(FileState state, std::optional<Error> error) {
    // A missing file has no state to save, but the operation must still finish and report its
    // error.
    if (file) {
        file->setState(state);
        ManagedObjectAdditions::saveContext(file);
    }
    // Queued behind the save.
    finishOnMain([this, error = std::move(error)] {
        // Taken here rather than earlier, so a cancel that comes before this point still silences
        // the operation's own callbacks. The file's observers are told regardless, and before
        // those callbacks.
        const auto [completion, failure] = callbacks_.take();
        const auto& target = file;
        if (error) {
            if (target && target->failure) target->failure(*error);
            if (failure) failure(*error);
        } else {
            if (target && target->synced) target->synced();
            if (target && target->completion) target->completion();
            if (completion) completion(target);
        }
    });
}

}  // namespace orvanta
