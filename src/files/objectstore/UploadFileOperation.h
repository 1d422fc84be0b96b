#pragma once

#include "files/objectstore/ObjectStoreOperation.h"

namespace orvanta {

// Sends a prepared photo (already in the file store's folder) to the object store with an HTTP
// PUT on the back end's signed upload address. The file goes "UPLOADING", then "SYNCED" or
// "UPLOAD_ERROR"; a failure before the transfer goes straight to "UPLOAD_ERROR".
class UploadFileOperation final : public ObjectStoreOperation {
public:
    static constexpr const char* TypeName = "UploadFileOperation";

    UploadFileOperation(std::shared_ptr<QVFileEntity> file, std::string relativePath, std::string tempURLSig,
                        std::string tempURLExpiry, FileCompletion fileUploadCompletion, Failure fileUploadFailure);

private:
    std::optional<platform::foundation::Error> checkLocalPath(const std::filesystem::path& fullPath) override;
    void startTransfer(const std::string& url, const std::filesystem::path& fullPath) override;
    void logFailed() override;
    void logCompleted() override;
};

}  // namespace orvanta
