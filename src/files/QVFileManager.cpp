/*
 * Sends photo work to five operation queues, one each for generating, message previews, uploads,
 * downloads and bulk disk upkeep, while reads of stored photos and the removal of a single file
 * run directly in the caller. Construction makes the folder, marks transfers left unfinished as
 * failed, and installs adapters through which stored files get thumbnails and removed
 * conversations lose their photos. The entity queries made here run on the main thread, and
 * pruning receives plain paths and a number instead of entities.
 */
#include "files/QVFileManager.h"

#include "foundation/settings/CoreSettings.h"
#include "files/objectstore/DownloadFileOperation.h"
#include "files/objectstore/UploadFileOperation.h"
#include "files/photos/GeneratePhotoOperation.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/data/ConversationDiskCleaner.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/services/FileThumbnailSource.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "persistence/values/UploadInfo.h"
#include "platform/dispatch/Queue.h"
#include "platform/operation/OperationQueue.h"
#include "platform/store/Key.h"

#include <set>

namespace orvanta {

using platform::foundation::Error;
using platform::operation::OperationQueue;
using FileState = QVFileEntity::FileState;

namespace {

// The stored files ask the file store for their thumbnails.
class ManagerThumbnails final : public FileThumbnailSource {
public:
    std::optional<platform::ui::Image> getThumbnailFromFile(const QVFileEntity& file) override {
        return QVFileManager::instance().getThumbnailFromFile(file);
    }
};

// Removing a conversation removes its photos here; the preview images stay with the cleaner
// that was there before.
class ManagerDiskCleaner final : public ConversationDiskCleaner {
public:
    // The earlier cleaner must not be null, since preview deletion is forwarded to it without a
    // check.
    explicit ManagerDiskCleaner(std::shared_ptr<ConversationDiskCleaner> previews) : previews_(std::move(previews)) {}

    void deleteFileFromDisk(const std::shared_ptr<QVFileEntity>& file) override {
        QVFileManager::instance().deleteFileFromDisk(file);
    }
    void deleteAllPreviewImagesFromDisk(Completion completion, Failure failure) override {
        previews_->deleteAllPreviewImagesFromDisk(std::move(completion), std::move(failure));
    }

private:
    const std::shared_ptr<ConversationDiskCleaner> previews_;
};

std::string stateText(FileState state) { return std::string(rawValue(state)); }

}  // namespace

QVFileManager& QVFileManager::instance() {
    static QVFileManager& manager = *new QVFileManager();  // Never destroyed: objects that go at exit may still use it.
    return manager;
}

QVFileManager::QVFileManager()
    : uploadOprerationsQueue_(OperationQueue::create()),
      downloadOprerationsQueue_(OperationQueue::create()),
      generatePhotoOprerationsQueue_(OperationQueue::create()),
      fileMessagePreviewOprerationsQueue_(OperationQueue::create()),
      diskFilesOprerationsQueue_(OperationQueue::create()) {
    createFilesDirectory();
    // On the main thread the repair finishes before the constructor returns, so a transfer started
    // afterwards is not mistaken for a leftover. Elsewhere it must be queued, because
    // detectInactiveFileStates asserts the main thread. The block may capture this, as the shared
    // instance is never destroyed.
    if (platform::dispatch::isMainThread()) {
        detectInactiveFileStates();
    } else {
        platform::dispatch::Queue::main().async([this] { detectInactiveFileStates(); });
    }
    FileThumbnailSource::install(std::make_shared<ManagerThumbnails>());
    // current() is evaluated before install() runs, so the new cleaner wraps the one that was in
    // place until now. Installing first would make it forward preview deletion to itself.
    ConversationDiskCleaner::install(std::make_shared<ManagerDiskCleaner>(ConversationDiskCleaner::current()));
}

std::filesystem::path QVFileManager::filesDirectoryPath() { return FilesFolder::filesDirectoryPath(); }

// The match is exact and case-sensitive: "JPG" is accepted, while "jpg" and "JPEG" give nothing,
// and uploadFile then refuses the file.
std::optional<QVFileManager::AllowedFileTypes> QVFileManager::allowedFileType(std::string_view rawValue) {
    if (rawValue == "JPG") return AllowedFileTypes::JPG;
    if (rawValue == "GIF") return AllowedFileTypes::GIF;
    if (rawValue == "PNG") return AllowedFileTypes::PNG;
    return std::nullopt;
}

void QVFileManager::createFilesDirectory() {
    // A failure is only logged and construction goes on.
    if (!Utils::createContainerFolderAtPath(filesDirectoryPath().string())) {
        QVLOG_ERROR("Failed to create QVFileFolder with error: " + filesDirectoryPath().string());
    }
}

// Transfer operations live only in the in-memory queues, so after a restart nothing would move
// these files out of their transfer state. A file stored as PreUpload becomes UploadError, and one
// stored as Downloading becomes DownloadError. Run during live transfers, this would mark those as
// failed too.
void QVFileManager::detectInactiveFileStates() {
    platform::dispatch::assertMain("QVFileManager::detectInactiveFileStates");
    using platform::store::key;
    const auto predicate = key("state").equalsIgnoringCase(stateText(FileState::Uploading)) ||
                           key("state").equalsIgnoringCase(stateText(FileState::PreUpload)) ||
                           key("state").equalsIgnoringCase(stateText(FileState::Downloading)) ||
                           key("state").equalsIgnoringCase(stateText(FileState::PreDownload));
    for (const auto& file : DataManager::instance().queryEntities<QVFileEntity>(QVFileEntity::ENTITY_NAME, predicate)) {
        const auto state = file->state().value_or("");
        if (state == rawValue(FileState::Uploading) || state == rawValue(FileState::PreUpload)) {
            file->setState(FileState::UploadError);
        } else if (state == rawValue(FileState::Downloading) || state == rawValue(FileState::PreDownload)) {
            file->setState(FileState::DownloadError);
        }
        // Each file is saved in its own step, so those already repaired stay repaired if the loop
        // is cut short.
        ManagedObjectAdditions::saveContext(file);
    }
}

void QVFileManager::prepareFile(const UploadInfo& uploadInfo, FileReady fileReadyCompletion, Failure failure) {
    generatePhotoOprerationsQueue_->addOperation(
        std::make_shared<GeneratePhotoOperation>(uploadInfo, std::move(fileReadyCompletion), std::move(failure)));
}

void QVFileManager::prepareFileFromFileMessage(const std::string& brandID,
                                               const std::shared_ptr<GeneralResponse::Event::FileMessage>& fileMessage,
                                               FileReady fileReadyCompletion, Failure failure) {
    // The operation is built from a dereferenced message, so a null pointer is replaced by a
    // message whose four fields are unset.
    const GeneralResponse::Event::FileMessage empty(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    fileMessagePreviewOprerationsQueue_->addOperation(std::make_shared<FileMessagePreviewOperation>(
        brandID, fileMessage ? *fileMessage : empty, std::move(fileReadyCompletion), std::move(failure)));
}

// Reports a refusal on the main queue instead of from inside the call, so the caller's own code
// has finished with uploadFile, when on the main thread, before its failure handler runs. An empty
// handler is ignored.
void QVFileManager::failLater(Failure failure, const Error& error) {
    if (!failure) return;
    platform::dispatch::Queue::main().async([failure = std::move(failure), error] { failure(error); });
}

// Checks the type before anything is queued. A refused file never reaches the upload queue, and
// its failure arrives through failLater; an accepted one passes both callbacks to the operation.
void QVFileManager::uploadFile(const std::shared_ptr<QVFileEntity>& file, const std::string& uploadRelativePath,
                               const std::string& tempURLSig, const std::string& tempURLExpiry, FileReady completion,
                               Failure failure) {
    // A null file and a file without an extension take the same refusal path, but only a real file
    // can be marked and saved as GenerateError.
    const auto extension = file ? file->fileExtension() : std::nullopt;
    if (!extension) {
        if (file) {
            file->setState(FileState::GenerateError);
            ManagedObjectAdditions::saveContext(file);
        }
        const std::string text = "Cannot upload file - no file type";
        QVLOG_INFO(text);
        // Refused uploads are reported: the photo's message must end, not wait for an answer.
        failLater(std::move(failure), makeFileManagerError(QVFileManagerErrors::InvalidFileType, text));
        return;
    }
    // An extension that is present but not listed, such as "PDF", is refused with the same error
    // code, and here the file's state is left as it was.
    if (!allowedFileType(*extension)) {
        const std::string text = "Cannot upload file - invlid file type";
        QVLOG_INFO(text);
        failLater(std::move(failure), makeFileManagerError(QVFileManagerErrors::InvalidFileType, text));
        return;
    }
    uploadOprerationsQueue_->addOperation(std::make_shared<UploadFileOperation>(
        file, uploadRelativePath, tempURLSig, tempURLExpiry, std::move(completion), std::move(failure)));
}

void QVFileManager::downloadFile(const std::shared_ptr<QVFileEntity>& file, const std::string& relativePath,
                                 const std::string& tempURLSig, const std::string& tempURLExpiry, FileReady completion,
                                 Failure failure) {
    // Unlike an upload, a download is queued without a look at the file's type.
    downloadOprerationsQueue_->addOperation(std::make_shared<DownloadFileOperation>(
        file, relativePath, tempURLSig, tempURLExpiry, std::move(completion), std::move(failure)));
}

void QVFileManager::getPhotoFromFile(const std::shared_ptr<QVFileEntity>& file, const PhotoCompletion& completion,
                                     const Failure& failure) {
    // A null file is stopped here because the reader takes a reference. This failure is called at
    // once, before the method returns, unlike the refusals of uploadFile.
    if (!file) {
        if (failure) failure(makeFileManagerError(QVFileManagerErrors::PhotoFilePathInvalid, "Photo file path is invalid"));
        return;
    }
    reader_.getPhotoFromFile(*file, completion, failure);
}

std::optional<platform::ui::Image> QVFileManager::getThumbnailFromFile(const QVFileEntity& file) {
    return reader_.getThumbnailFromFile(file);
}

void QVFileManager::getBase64ThumbnailString(const std::shared_ptr<QVFileEntity>& file,
                                             const std::function<void(const std::string&)>& completion,
                                             const Failure& failure) {
    if (!file) {
        if (failure) failure(makeFileManagerError(QVFileManagerErrors::PhotoFilePathInvalid, "Photo file path is invalid"));
        return;
    }
    reader_.getBase64ThumbnailString(*file, completion, failure);
}

void QVFileManager::deleteFileFromDisk(const std::shared_ptr<QVFileEntity>& file) {
    // Runs directly on the calling thread, not on the disk queue, so it does not wait behind a
    // queued pruning or full deletion. A null file is ignored.
    if (file) upkeep_.deleteFileFromDisk(*file);
}

void QVFileManager::deleteAllFilesFromDisk(std::function<void()> completion, Failure failure) {
    // The callbacks are moved into the operation, as the deletion may run after this method has
    // returned.
    diskFilesOprerationsQueue_->addOperation([this, completion = std::move(completion), failure = std::move(failure)] {
        upkeep_.deleteAllFilesFromDisk(completion, failure);
    });
}

void QVFileManager::deleteOldFiles() {
    // The settings and the entities are read on the main thread, so a call from another thread
    // queues itself there and returns at once; the pruning then follows later.
    if (!platform::dispatch::isMainThread()) {
        platform::dispatch::Queue::main().async([this] { deleteOldFiles(); });
        return;
    }
    if (!CoreSettings::shared().enablePhotoSharing) return;
    // Only photos that are also in the object store may go: an unsent photo's file is its only copy.
    std::set<std::string> synced;
    for (const auto& file : DataManager::instance().queryEntities<QVFileEntity>(
             QVFileEntity::ENTITY_NAME, platform::store::key("state") == stateText(FileState::Synced))) {
        // A synced file without a relative path has nothing to match on disk and is left out;
        // files that share a path count once in the set.
        if (auto relative = file->relativeFilePath()) synced.insert(*relative);
    }
    // Both values are fixed now: a file that becomes synced, or a limit that is changed, after
    // this point counts only for the next pruning. Passing paths keeps the entities themselves out
    // of the disk operation.
    diskFilesOprerationsQueue_->addOperation([this, synced = std::move(synced),
                                              keep = CoreSettings::shared().maxNumberOfSavedFilesOnDisk] {
        upkeep_.pruneSyncedPhotos(synced, keep);
    });
}

// Cancels the work on all five queues and empties the cache. Nothing here deletes photos from disk
// or rewrites stored file states.
void QVFileManager::clearManager() {
    uploadOprerationsQueue_->cancelAllOperations();
    downloadOprerationsQueue_->cancelAllOperations();
    generatePhotoOprerationsQueue_->cancelAllOperations();
    diskFilesOprerationsQueue_->cancelAllOperations();
    fileMessagePreviewOprerationsQueue_->cancelAllOperations();
    filesCache_.removeAllObjects();
}

// The five counts are read one after another, so while work is starting or finishing the sum is
// not a snapshot of a single moment.
std::size_t QVFileManager::operationCount() const {
    return uploadOprerationsQueue_->operationCount() + downloadOprerationsQueue_->operationCount() +
           generatePhotoOprerationsQueue_->operationCount() + fileMessagePreviewOprerationsQueue_->operationCount() +
           diskFilesOprerationsQueue_->operationCount();
}

}  // namespace orvanta
