#pragma once

#include "foundation/constants/RawValue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

class QVMessageEntity;

// A photo shared in a conversation, sent or received: where its image and thumbnail lie,
// where it lies in the object store, its size and type and the state of its transfer. The
// transfer code reports progress to the photo cell through the callbacks it holds in memory.
class QVFileEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVFileEntity";

    enum class FileState {
        Created,
        PreUpload,
        Uploading,
        Synced,
        NoFile,
        PreDownload,
        Downloading,
        UploadError,
        DownloadError,
        FetchError,
        GenerateError,
    };

    explicit QVFileEntity(const platform::store::ManagedObjectInit& init);

    // A new file record inserted into the store's context: a new uid, created now, state
    // "CREATED"; its save is scheduled on the main queue. The caller fills in the rest.
    static std::shared_ptr<QVFileEntity> createNewFile();

    // The empty text when nothing is stored.
    std::string uid() const;
    void setUid(std::optional<std::string> value);
    std::optional<std::string> fileExtension() const;
    void setFileExtension(std::optional<std::string> value);
    // The raw text of a FileState, compared exactly by its readers.
    std::optional<std::string> state() const;
    void setState(std::optional<std::string> value);
    void setState(FileState value);
    // Whether the stored state is exactly this one's raw text.
    bool hasState(FileState value) const;
    std::optional<std::string> fileName() const;
    void setFileName(std::optional<std::string> value);
    // Relative to the library's files folder.
    std::optional<std::string> relativeFilePath() const;
    void setRelativeFilePath(std::optional<std::string> value);
    std::optional<std::string> relativeThumbnailPath() const;
    void setRelativeThumbnailPath(std::optional<std::string> value);
    // Bytes of the image data.
    std::optional<double> fileSize() const;
    void setFileSize(std::optional<double> value);
    std::optional<platform::foundation::Date> creationDate() const;
    void setCreationDate(std::optional<platform::foundation::Date> value);
    // The file's path in the object store.
    std::optional<std::string> stovraRelativePath() const;
    void setStovraRelativePath(std::optional<std::string> value);

    std::shared_ptr<QVMessageEntity> ownerMessage() const;
    void setOwnerMessage(const std::shared_ptr<QVMessageEntity>& value);

    // The thumbnail kept in memory, else the one the file store finds (kept, also when there
    // is none, so a missing thumbnail is looked for again next time).
    std::optional<platform::ui::Image> getThumbnailImage();
    // An upload or a download is pending or running.
    bool isTransferring() const;

    // Held in memory only, absent in a new process.
    std::optional<platform::ui::Image> thumbnailImage;
    // A transfer finished, right after synced.
    std::function<void()> completion;
    std::function<void(const platform::foundation::Error&)> failure;
    std::function<void()> preUpload;
    std::function<void()> preDownload;
    std::function<void(double)> uploading;
    double uploadPercentage = 0;
    std::function<void(double)> downloading;
    double downloadPercentage = 0;
    // A transfer finished (state "SYNCED"), before completion.
    std::function<void()> synced;

    // Entity, uid and state for log lines.
    std::string description() const;

protected:
    bool holdsStateInMemory() const override;
};

std::string_view rawValue(QVFileEntity::FileState state);

template <>
std::optional<QVFileEntity::FileState> fromRaw<QVFileEntity::FileState>(std::string_view text);

}  // namespace orvanta
