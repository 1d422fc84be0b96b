#pragma once

#include "files/objectstore/ObjectStoreOperation.h"

namespace orvanta {

// Fetches the full photo of a received file message from the object store with an HTTP GET on
// the back end's signed download address, into the file store's folder at the file's
// relativeFilePath, stored as sent. A photo already there is not replaced. The file goes
// "DOWNLOADING", then "SYNCED" or "DOWNLOAD_ERROR"; an answer outside 2xx or a cut body fails.
class DownloadFileOperation final : public ObjectStoreOperation {
public:
    static constexpr const char* TypeName = "DownloadFileOperation";

    DownloadFileOperation(std::shared_ptr<QVFileEntity> file, std::string relativePath, std::string tempURLSig,
                          std::string tempURLExpiry, FileCompletion fileDownloadCompletion,
                          Failure fileDownloadFailure);

private:
    std::optional<platform::foundation::Error> checkLocalPath(const std::filesystem::path&) override {
        return std::nullopt;
    }
    void startTransfer(const std::string& url, const std::filesystem::path& fullPath) override;
    void logFailed() override;
};

}  // namespace orvanta
