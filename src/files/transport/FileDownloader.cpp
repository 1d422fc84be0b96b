/*
 * Downloads a URL into a work folder and moves the body to its destination only once it has passed
 * every check. A call is first refused for an existing file, a bad URL or a folder that cannot be
 * made; then its callbacks are registered and the task starts. Progress and the end of the task
 * arrive on the transfer's own serial queue and find the callbacks again by URL and transfer
 * number. At the end the status is checked, the body encrypted if asked, and then moved, in that
 * order.
 */
#include "files/transport/FileDownloader.h"

#include "files/transport/HTTPStatusText.h"
#include "files/transport/TransferFiles.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/security/EncryptionManager.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"
#include "platform/security/Crypto.h"
#include "session/support/DescriptionText.h"
#include "session/support/URLString.h"

#include <system_error>

namespace orvanta {

using platform::foundation::Error;

// Refusals made before registration call downloadFailure directly, on the calling thread and
// before this returns. Once the callbacks are moved into the registry, outcomes are reported
// through the entry there.
void FileDownloader::downloadFile(const std::string& downloadUrlString, const std::string& fileDestinationPath,
                                  std::optional<bool> overwriteFileAtDestination, std::optional<bool> encryptFile,
                                  platform::net::CachePolicy cachePolicy, Completion downloadCompletion,
                                  Progress downloadProgress, Failure downloadFailure, bool publicAddressesOnly,
                                  std::optional<std::size_t> maxBytes) {
    const std::filesystem::path destination(fileDestinationPath);
    std::error_code ignored;
    const bool overwrite = overwriteFileAtDestination.value_or(false);
    // symlink_status does not follow links, so even a link whose target is missing counts as an
    // existing file. No overwrite choice means false, which refuses the download.
    if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(destination, ignored))) {
        auto error = Utils::createError(GlobalTransportManager::ErrorDomain, GlobalTransportManager::FileErrorCode,
                                        "File already exists at path: " + fileDestinationPath);
        QVLOG_INFO(error.localizedDescription());
        if (downloadFailure) downloadFailure(error);
        return;
    }
    // Checked before the old file is removed, so a bad URL leaves that file in place even when
    // overwriting is allowed.
    if (!URLString::isValid(downloadUrlString)) {
        auto error = Utils::createError(
            GlobalTransportManager::ErrorDomain, GlobalTransportManager::InvalidURLErrorCode,
            "File to create NSURL from string: " + DescriptionText::urlForLog(downloadUrlString));
        QVLOG_INFO(error.localizedDescription());
        if (downloadFailure) downloadFailure(error);
        return;
    }
    // Only a download that can start may take the old file's place.
    if (overwrite) std::filesystem::remove(destination, ignored);
    const std::filesystem::path folder = destination.parent_path();
    // A bare file name has an empty parent path and needs no folder, so creation is skipped for
    // it.
    if (!folder.empty() && !std::filesystem::exists(std::filesystem::symlink_status(folder, ignored))) {
        std::error_code created;
        std::filesystem::create_directories(folder, created);
        if (created) {
            QVLOG_WARNING("Failed to create download container at path: " + folder.string() +
                          ", error: " + created.message());
            if (downloadFailure) downloadFailure(TransferFiles::error(created));
            return;
        }
    }
    const std::string key = downloadUrlString;
    QVLOG_INFO("Downloading file from url: " + DescriptionText::urlForLog(key) + ", file destination Path: " +
               fileDestinationPath + ", encryptFile: " +
               (encryptFile ? std::string(*encryptFile ? "Optional(true)" : "Optional(false)") : std::string("nil")));

    // Registered before the task is resumed, so the first callback already finds its entry. The
    // returned number goes with the URL into each lookup, as two downloads may share one URL.
    const std::uint64_t transfer = downloadsInfo_.add(
        key, std::make_shared<GlobalTransportManager::DownloadInfo>(fileDestinationPath, encryptFile,
                                                                    std::move(downloadCompletion),
                                                                    std::move(downloadProgress),
                                                                    std::move(downloadFailure)));

    platform::net::HttpRequest request;
    request.url = key;
    request.cachePolicy = cachePolicy;
    request.publicAddressesOnly = publicAddressesOnly;
    // Without a limit from the caller the request keeps its own default.
    if (maxBytes) request.maxBodyBytes = *maxBytes;
    request.downloadDirectory = workFolder_();
    // A new serial queue for each download keeps its callbacks in order without making one
    // download wait for another.
    auto queue = platform::dispatch::Queue::serial("downloadOperationsQueue");
    // The handlers hold a plain this pointer, so the downloader must outlive its transfers.
    // GlobalTransportManager's shared instance, which is never destroyed, meets this.
    auto task = platform::net::HttpClient::shared().downloadTask(
        std::move(request),
        [this, key, transfer](std::optional<std::filesystem::path> location,
                              std::optional<platform::net::HttpResponse> response, std::optional<Error> error) {
            // A finished download needs a file and a response and no error. Anything else ends the
            // transfer with the given error, or with "No downloaded file" if there is none.
            if (location && response && !error) {
                didFinishDownloadingTo(key, transfer, *location, *response);
                // Comes after didFinishDownloadingTo, which needs the entry still registered to
                // find the destination and callbacks.
                downloadsInfo_.didCompleteWithError(key, transfer, std::nullopt);
            } else {
                downloadsInfo_.didCompleteWithError(
                    key, transfer,
                    error.value_or(Utils::createError(GlobalTransportManager::ErrorDomain,
                                                      GlobalTransportManager::NoDestinationErrorCode,
                                                      "No downloaded file")));
            }
        },
        queue);
    // Shared with the progress handler, so the last total survives from one call to the next.
    auto lastWritten = std::make_shared<std::int64_t>(0);
    task->setProgressHandler([this, key, transfer, lastWritten](std::int64_t done, std::int64_t expected) {
        // Reported as data arrives, as the platform does: nothing before the first byte.
        if (done <= 0 || done == *lastWritten) return;
        // The client gives running totals, and the step is the difference: totals of 1000 and then
        // 4000 give steps of 1000 and 3000, and a second 4000 is dropped above.
        const std::int64_t step = done - *lastWritten;
        *lastWritten = done;
        // An unknown length reads as -1, as the platform reports it.
        didWriteData(key, transfer, step, done, expected > 0 ? expected : -1);
    });
    task->resume();
}

void FileDownloader::didWriteData(const std::string& key, std::uint64_t transfer, std::int64_t bytesWritten,
                                  std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    auto info = downloadsInfo_.find(key, transfer);
    // The entry may be gone by now, or the caller may have asked for no progress.
    if (!info || !info->progress) return;
    // Without a length there is no fraction: the progress is indeterminate, never negative.
    std::optional<double> progress;
    // For example, 250 of 1000 bytes gives 0.25, while an expected total of -1 leaves the value
    // empty and the callback is still called.
    if (totalBytesExpectedToWrite > 0)
        progress = static_cast<double>(totalBytesWritten) / static_cast<double>(totalBytesExpectedToWrite);
    QVLOG_DEBUG("Download task didWriteData: bytesWritten: " + std::to_string(bytesWritten) +
                ", totalBytesWritten: " + std::to_string(totalBytesWritten) +
                ", totalBytesExpectedToWrite:" + std::to_string(totalBytesExpectedToWrite) +
                ", progress: " + (progress ? DescriptionText::number(*progress) : std::string("indeterminate")));
    info->progress(progress);
}

void FileDownloader::setDownloadEncryptor(Encryptor encryptor) {
    std::lock_guard lock(encryptorMutex_);
    encryptor_ = std::move(encryptor);
}

// Replaces the file's content with its encrypted form. An empty result means success, so each
// failure has to come back as an error for the caller to drop the file.
std::optional<Error> FileDownloader::encryptInPlace(const std::filesystem::path& file) {
    Encryptor encryptor;
    {
        // Only the copy is made under the lock. Encrypting a large body then blocks nobody, and an
        // encryptor set meanwhile applies from the next file on.
        std::lock_guard lock(encryptorMutex_);
        encryptor = encryptor_;
    }
    if (!encryptor) {
        encryptor = [](std::span<std::uint8_t> buffer) { return EncryptionManager::instance().encryptInPlace(buffer); };
    }
    // The body is whole in memory once, in the buffer that becomes the blob.
    using platform::security::Crypto;
    std::optional<Error> error;
    // The encryptor gets a span, which cannot grow, so the room for the header and the tag has to
    // be asked for when the file is read.
    auto buffer = TransferFiles::readAll(file, error, Crypto::HeaderBytes, Crypto::TagBytes);
    if (!buffer) return error;
    if (!encryptor(*buffer)) {
        return Utils::createError(GlobalTransportManager::ErrorDomain, GlobalTransportManager::EncryptionErrorCode,
                                  "Failed encrypting downloaded file");
    }
    // Written back to the same path, so the caller can go on to move the file as if it had not
    // been encrypted.
    return TransferFiles::writeAll(file, *buffer);
}

// Settles a transfer whose body has arrived at location. The steps after the status check each
// work on that temporary file, and the destination is touched only by the final move.
void FileDownloader::didFinishDownloadingTo(const std::string& key, std::uint64_t transfer,
                                            const std::filesystem::path& location,
                                            const platform::net::HttpResponse& response) {
    QVLOG_INFO("Download task didFinishDownloadingToURL for url: " + DescriptionText::urlForLog(key) +
               ", file location: file://" + location.string());
    auto info = downloadsInfo_.find(key, transfer);
    if (!info) return;
    if (info->fileDestinationPath.empty()) {
        if (info->failure) {
            info->failure(Utils::createError(GlobalTransportManager::ErrorDomain,
                                             GlobalTransportManager::NoDestinationErrorCode,
                                             "File destination path doesn't exist"));
        }
        return;
    }
    const std::string destination = info->fileDestinationPath;
    std::error_code ignored;

    if (!response.isSuccess()) {
        // An error page is not the file: nothing is stored.
        const std::string statusText = HTTPStatusText::localizedString(response.statusCode);
        // The HTTP status itself becomes the error code, so a missing page reaches the failure as
        // 404.
        auto error = Utils::createError(GlobalTransportManager::ErrorDomain, response.statusCode,
                                        "Failed downloading with code: " + std::to_string(response.statusCode) +
                                            ", error: " + statusText +
                                            ", url: " + DescriptionText::urlForLog(key));
        QVLOG_INFO("Download task response ERROR with code: " + std::to_string(response.statusCode) +
                   ", error: " + statusText);
        std::filesystem::remove(location, ignored);
        // The entry is looked up again and may be null by now, although find returned it above.
        if (auto taken = downloadsInfo_.take(key, transfer); taken && taken->failure) taken->failure(error);
        return;
    }

    // No choice counts as false. Encryption comes before the move, so the clear body never appears
    // at the destination.
    if (info->encryptFile.value_or(false)) {
        if (auto error = encryptInPlace(location)) {
            QVLOG_DEBUG("Failed encryptiing download file from path: " + location.string() + ", to path: " +
                        destination + ", error: " + error->localizedDescription());
            QVLOG_INFO(error->localizedDescription());
            // Never stored in clear: the body goes with the failed download.
            std::filesystem::remove(location, ignored);
            if (auto taken = downloadsInfo_.take(key, transfer); taken && taken->failure) taken->failure(*error);
            return;
        }
    }

    if (auto error = TransferFiles::moveItem(location, destination)) {
        QVLOG_DEBUG("Failed moving download file from path: " + location.string() + ", to path: " + destination +
                    ", error: " + error->localizedDescription());
        QVLOG_INFO(error->localizedDescription());
        // The body is of no use without its destination, so it does not stay behind in the work
        // folder.
        std::filesystem::remove(location, ignored);
        if (auto taken = downloadsInfo_.take(key, transfer); taken && taken->failure) taken->failure(*error);
        return;
    }
    QVLOG_TRACE("Downloaded file moved from path: " + location.string() + " to path: " + destination);
    // Called only after the move, so the completion can open the file at its destination.
    if (auto taken = downloadsInfo_.take(key, transfer); taken && taken->completion) taken->completion();
}

}  // namespace orvanta
