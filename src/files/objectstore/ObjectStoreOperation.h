#pragma once

#include "foundation/operations/OperationCallbacks.h"
#include "foundation/operations/QVOperation.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/foundation/Error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// What the upload and the download of a photo through the object store share: the brand's
// object-store host from the domain service, the signed address, the file's state on the way
// ("transferring", then synced or in error, each saved), progress to the file's observer, and
// exactly one outcome to the caller on the main queue after the new state has been saved.
//
// The file belongs to the main queue: every read and write of it happens there; only the
// transfer itself runs on the transfer manager's queue. A cancel drops the caller's callbacks;
// the transfer goes on, the file's state and observers still follow it, and the operation
// finishes when it ends.
class ObjectStoreOperation : public QVOperation {
public:
    using FileCompletion = std::function<void(const std::shared_ptr<QVFileEntity>&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    // Code of a signed address the rules refuse (a path that could reach another host).
    static constexpr long InvalidURLErrorCode = 5001;
    static constexpr long RelativeFileErrorCode = 5002;
    static constexpr long FullFileErrorCode = 5003;
    static constexpr long OwnerBrandErrorCode = 5008;

    const std::shared_ptr<QVFileEntity> file;
    // The object-store path, signature and expiry of the back end's answer.
    const std::string relativePath;
    const std::string tempURLSig;
    const std::string tempURLExpiry;

    void start() override;
    void clearOperationOnCancel() override;

protected:
    // What tells the two directions apart.
    struct Direction {
        const char* typeName;           // the errors' domain
        QVFileEntity::FileState transferring;
        QVFileEntity::FileState failed;
        const char* startedText;        // "Started Uploading file with size: "
        const char* completedText;      // "Upload file completed!, filepath: "
        const char* progressedText;     // "Upload file progressed: "
        const char* failedText;         // "Upload file failed with error: "
    };

    ObjectStoreOperation(Direction direction, std::shared_ptr<QVFileEntity> file, std::string relativePath,
                         std::string tempURLSig, std::string tempURLExpiry, FileCompletion completion,
                         Failure failure);

    // On the main queue, before the lookup: an error when the local side of the transfer is not
    // usable (the photo to send is missing).
    virtual std::optional<platform::foundation::Error> checkLocalPath(const std::filesystem::path& fullPath) = 0;
    // Starts the transfer; its ends call transferCompleted / transferProgressed / transferFailed.
    virtual void startTransfer(const std::string& url, const std::filesystem::path& fullPath) = 0;
    // Logged when the operation fails, at the level each direction uses.
    virtual void logFailed() = 0;
    virtual void logCompleted() {}

    platform::foundation::Error makeError(long code, const std::string& message) const;

    void transferCompleted(const std::string& shownPath);
    void transferProgressed(std::optional<double> fraction);
    void transferFailed(const platform::foundation::Error& error);

private:
    void begin();
    void hostFound(const std::string& host, const std::filesystem::path& fullPath);
    void invokeCompletion();
    void invokeFailure(const platform::foundation::Error& error);
    // On the main queue: the state written and its save queued, then (behind the save) the
    // observers, the caller's callback and the finish.
    void settle(QVFileEntity::FileState state, std::optional<platform::foundation::Error> error);
    std::shared_ptr<ObjectStoreOperation> self();

    const Direction direction_;
    OperationCallbacks<FileCompletion, Failure> callbacks_;
};

}  // namespace orvanta
