#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HttpRequest.h"
#include "session/http/HTTPMethod.h"
#include "session/http/HTTPRequestOperation.h"
#include "session/http/QVHTTPRequestModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanta {

class FileDownloader;
class FileUploader;

// The library's engine for HTTP transfers: uploads a file to a URL, downloads a URL into a
// file, and runs generic requests as HTTPRequestOperations. Uploads and downloads are the work
// of its FileUploader and FileDownloader.
//
// Each transfer registers its callbacks under its URL string (one upload and one download per
// URL at a time; a new registration replaces the old one, whose callbacks are then never
// called). A transfer reports exactly one of completion and failure. Checks made before a
// transfer starts fail on the caller's thread; everything after runs on the transfer's own
// serial queue, never on the main queue. An answer outside 2xx fails the transfer: an error
// page is never stored, and nothing is moved into place on a failed download.
class GlobalTransportManager {
public:
    using Completion = std::function<void()>;
    // The fraction done, or nothing while the total is unknown (indeterminate progress).
    using Progress = std::function<void(std::optional<double> fraction)>;
    using Failure = std::function<void(const platform::foundation::Error& error)>;
    // Encrypts a downloaded body in place: the buffer holds Crypto::HeaderBytes of room, the body
    // and Crypto::TagBytes of room, and becomes the stored blob; false when it cannot.
    using Encryptor = std::function<bool(std::span<std::uint8_t> buffer)>;

    static constexpr const char* ErrorDomain = "GlobalTransportManager";
    static constexpr long FileErrorCode = 5000;
    static constexpr long InvalidURLErrorCode = 5001;
    static constexpr long NoDestinationErrorCode = 5002;
    static constexpr long EncryptionErrorCode = 5003;
    // The folder of the container's temporary folder where downloads are written as they arrive.
    static constexpr const char* DOWNLOADS_DIRECTORY_NAME = "Downloads";

    // The callbacks of one transfer.
    class TransferInfo {
    public:
        virtual ~TransferInfo() = default;
        Completion completion;
        Progress progress;
        Failure failure;

    protected:
        TransferInfo(Completion completion, Progress progress, Failure failure)
            : completion(std::move(completion)), progress(std::move(progress)), failure(std::move(failure)) {}
    };

    class UploadInfo : public TransferInfo {
    public:
        UploadInfo(Completion completion, Progress progress, Failure failure)
            : TransferInfo(std::move(completion), std::move(progress), std::move(failure)) {}
    };

    class DownloadInfo : public TransferInfo {
    public:
        DownloadInfo(std::string fileDestinationPath, std::optional<bool> encryptFile, Completion completion,
                     Progress progress, Failure failure)
            : TransferInfo(std::move(completion), std::move(progress), std::move(failure)),
              fileDestinationPath(std::move(fileDestinationPath)),
              encryptFile(encryptFile) {}
        std::string fileDestinationPath;
        std::optional<bool> encryptFile;
    };

    static GlobalTransportManager& instance();

    ~GlobalTransportManager();
    GlobalTransportManager(const GlobalTransportManager&) = delete;
    GlobalTransportManager& operator=(const GlobalTransportManager&) = delete;

    // Queues an HTTPRequestOperation for the model and returns at once.
    void httpRequest(const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler, HTTPFailHandler failHandler);

    // Sends the file as the request body. A status of 399 or lower completes; above 399 fails
    // with the status as code. A missing file fails with 5000, a URL string that is not a URL
    // with 5001, both before anything is registered.
    void uploadFile(const std::string& destinationUrlString, const std::filesystem::path& filePathURL,
                    HTTPMethod httpMethod, Completion uploadCompletion, Progress uploadProgress,
                    Failure uploadFailure);

    // Fetches the URL into fileDestinationPath, encrypted with the store password when
    // encryptFile is true. An existing destination fails with 5000 unless overwriting is asked.
    // With publicAddressesOnly, a server at a non-public address is never connected to. With
    // maxBytes, an answer announced larger fails before its body is read, and one that grows past
    // it fails there; nothing of a failed download is kept.
    void downloadFile(const std::string& downloadUrlString, const std::string& fileDestinationPath,
                      std::optional<bool> overwriteFileAtDestination, std::optional<bool> encryptFile,
                      platform::net::CachePolicy cachePolicy, Completion downloadCompletion,
                      Progress downloadProgress, Failure downloadFailure, bool publicAddressesOnly = false,
                      std::optional<std::size_t> maxBytes = std::nullopt);

    // Where downloads are written as they arrive: inside the library's container, made when missing.
    static std::filesystem::path downloadsDirectory();
    // Removes, beside the main queue, what downloads of processes that ended mid-way left in that
    // folder; downloads under way and every other file stay.
    static void removeAbandonedDownloads();

    std::size_t uploadsInfoCount() const;
    std::size_t downloadsInfoCount() const;

    // How downloads are encrypted (the encryption manager's store password unless replaced).
    void setDownloadEncryptor(Encryptor encryptor);

private:
    GlobalTransportManager();

    const std::unique_ptr<FileUploader> uploader_;
    const std::unique_ptr<FileDownloader> downloader_;
};

}  // namespace orvanta
