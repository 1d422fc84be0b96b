#pragma once

#include "files/QVFileManagerErrors.h"
#include "files/disk/DiskUpkeep.h"
#include "files/disk/FilesFolder.h"
#include "files/disk/PhotoCache.h"
#include "files/disk/StoredPhotoReader.h"
#include "files/photos/FileMessagePreviewOperation.h"
#include "persistence/stack/GeneralManagerProtocol.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"
#include "protocol/GeneralResponseEvent.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

class QVFileEntity;
class UploadInfo;

// The owner of the photos the library shares: where they lie on disk, the queues the file work
// runs on, the cache of full photos, and the one entry through which the library prepares a
// picked photo, turns a received file message into a stored file, reads stored photos back and
// deletes or prunes them. At start-up it makes its folder and repairs the state of transfers
// that the last exit cut off.
class QVFileManager final : public GeneralManagerProtocol {
public:
    using FileReady = std::function<void(const std::shared_ptr<QVFileEntity>&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;
    using PhotoCompletion = StoredPhotoReader::PhotoCompletion;

    struct Constants {
        static constexpr const char* FILES_DIRECTORY_NAME = FilesFolder::FILES_DIRECTORY_NAME;
        static constexpr const char* PHOTOS_DIRECTORY_CONTAINER_NAME = FilesFolder::PHOTOS_DIRECTORY_CONTAINER_NAME;
        static constexpr const char* THUMBNAILS_DIRECTORY_CONTAINER_NAME = FilesFolder::THUMBNAILS_DIRECTORY_CONTAINER_NAME;
        static constexpr const char* IMAGE_BASE64_PREFIX = StoredPhotoReader::IMAGE_BASE64_PREFIX;
        static constexpr const char* IMAGE_BASE64_PREFIX_REGEX_PATTERN =
            FileMessagePreviewOperation::IMAGE_BASE64_PREFIX_REGEX_PATTERN;
    };

    // The file types that may be uploaded, compared exactly.
    enum class AllowedFileTypes { JPG, GIF, PNG };
    static std::optional<AllowedFileTypes> allowedFileType(std::string_view rawValue);

    static QVFileManager& instance();
    static std::filesystem::path filesDirectoryPath();

    QVFileManager(const QVFileManager&) = delete;
    QVFileManager& operator=(const QVFileManager&) = delete;

    // Queues the preparation of a picked photo; the outcome comes on the main queue.
    void prepareFile(const UploadInfo& uploadInfo, FileReady fileReadyCompletion, Failure failure);
    // Queues the making of the stored file of a received file message.
    void prepareFileFromFileMessage(const std::string& brandID,
                                    const std::shared_ptr<GeneralResponse::Event::FileMessage>& fileMessage,
                                    FileReady fileReadyCompletion, Failure failure);
    // Queues the upload of the file's photo to the object store's signed address (an
    // UploadFileOperation). A file without a type ends "GENERATE_ERROR"; a type that is not
    // allowed is refused; both fail with InvalidFileType later on the main queue.
    void uploadFile(const std::shared_ptr<QVFileEntity>& file, const std::string& uploadRelativePath,
                    const std::string& tempURLSig, const std::string& tempURLExpiry, FileReady completion,
                    Failure failure);
    // Queues the download of the file's photo from the object store's signed address (a
    // DownloadFileOperation).
    void downloadFile(const std::shared_ptr<QVFileEntity>& file, const std::string& relativePath,
                      const std::string& tempURLSig, const std::string& tempURLExpiry, FileReady completion,
                      Failure failure);

    // Reading, on the caller's thread; each calls back before it returns.
    void getPhotoFromFile(const std::shared_ptr<QVFileEntity>& file, const PhotoCompletion& completion,
                          const Failure& failure);
    std::optional<platform::ui::Image> getThumbnailFromFile(const QVFileEntity& file);
    void getBase64ThumbnailString(const std::shared_ptr<QVFileEntity>& file,
                                  const std::function<void(const std::string&)>& completion, const Failure& failure);

    // Removes the file's photo and thumbnail, on the caller's thread.
    void deleteFileFromDisk(const std::shared_ptr<QVFileEntity>& file);
    // Queues the removal of the whole folder; the callbacks run on the disk queue's thread.
    void deleteAllFilesFromDisk(std::function<void()> completion, Failure failure);
    // With photo sharing on, queues the pruning of the oldest sent or received ("SYNCED")
    // photos beyond the number the settings keep. Main queue (hops there otherwise).
    void deleteOldFiles();

    // Stored files whose transfer an exit cut off end in the matching error state. Main queue.
    void detectInactiveFileStates();
    // Cancels the work of every queue and empties the photo cache; files stay.
    void clearManager() override;

    // Operations queued and not yet finished, over all queues.
    std::size_t operationCount() const;

private:
    QVFileManager();

    void createFilesDirectory();
    void failLater(Failure failure, const platform::foundation::Error& error);

    const std::shared_ptr<platform::operation::OperationQueue> uploadOprerationsQueue_;
    const std::shared_ptr<platform::operation::OperationQueue> downloadOprerationsQueue_;
    const std::shared_ptr<platform::operation::OperationQueue> generatePhotoOprerationsQueue_;
    const std::shared_ptr<platform::operation::OperationQueue> fileMessagePreviewOprerationsQueue_;
    const std::shared_ptr<platform::operation::OperationQueue> diskFilesOprerationsQueue_;
    PhotoCache filesCache_;
    StoredPhotoReader reader_{filesCache_};
    DiskUpkeep upkeep_{filesCache_};
};

}  // namespace orvanta
