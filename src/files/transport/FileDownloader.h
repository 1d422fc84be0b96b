#pragma once

#include "files/transport/GlobalTransportManager.h"
#include "files/transport/TransferRegistry.h"
#include "platform/net/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {
struct HttpResponse;
}

namespace orvanta {

// The download side of GlobalTransportManager: fetches a URL into a file, encrypted when asked,
// and reports to the callbacks registered under the URL.
class FileDownloader {
public:
    using Completion = GlobalTransportManager::Completion;
    using Progress = GlobalTransportManager::Progress;
    using Failure = GlobalTransportManager::Failure;
    using Encryptor = GlobalTransportManager::Encryptor;
    // The folder downloads are written to as they arrive, asked for as each download starts.
    using WorkFolder = std::function<std::filesystem::path()>;

    explicit FileDownloader(WorkFolder workFolder) : workFolder_(std::move(workFolder)) {}

    void downloadFile(const std::string& downloadUrlString, const std::string& fileDestinationPath,
                      std::optional<bool> overwriteFileAtDestination, std::optional<bool> encryptFile,
                      platform::net::CachePolicy cachePolicy, Completion downloadCompletion,
                      Progress downloadProgress, Failure downloadFailure, bool publicAddressesOnly,
                      std::optional<std::size_t> maxBytes);

    std::size_t downloadsInfoCount() const { return downloadsInfo_.count(); }

    // How downloads are encrypted (the encryption manager's store password unless replaced).
    void setDownloadEncryptor(Encryptor encryptor);

private:
    void didFinishDownloadingTo(const std::string& key, std::uint64_t transfer, const std::filesystem::path& location,
                                const platform::net::HttpResponse& response);
    void didWriteData(const std::string& key, std::uint64_t transfer, std::int64_t bytesWritten,
                      std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
    std::optional<platform::foundation::Error> encryptInPlace(const std::filesystem::path& file);

    const WorkFolder workFolder_;
    TransferRegistry<GlobalTransportManager::DownloadInfo> downloadsInfo_;
    std::mutex encryptorMutex_;  // the encryptor is set on one thread and read on the transfers' queues
    Encryptor encryptor_;
};

}  // namespace orvanta
