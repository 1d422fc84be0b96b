/*
 * Gives the program one entry point for plain HTTP requests, uploads and downloads, and passes
 * each to the object that does the work. Uploads and downloads first go through a check that the
 * request runner is open; a closed one refuses them with a cancelled error. It also chooses the
 * work folder for downloads and clears out what earlier runs left there.
 */
#include "files/transport/GlobalTransportManager.h"

#include "files/transport/FileDownloader.h"
#include "files/transport/FileUploader.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"
#include "session/http/HttpRequestRunner.h"

namespace orvanta {

namespace {

// The library ended with its last Messaging: a transfer whose start was already queued (a photo's
// upload posted to the main queue) sends nothing until a new object comes, and ends as cancelled.
bool refusedAsClosed(const GlobalTransportManager::Failure& failure) {
    // Open lets the transfer go on, and the failure is not touched.
    if (HttpRequestRunner::shared().isOpen()) return false;
    QVLOG_INFO("Transfer not started: the library is closed");
    // Called on the caller's thread, before uploadFile or downloadFile returns.
    if (failure) failure(platform::net::UrlError::make(platform::net::UrlError::Cancelled, "cancelled"));
    return true;
}

}  // namespace

// The first call builds the manager, and C++ makes threads that arrive meanwhile wait for it.
GlobalTransportManager& GlobalTransportManager::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static GlobalTransportManager& manager = *new GlobalTransportManager();
    return manager;
}

// The downloader gets the function, not a path, and calls it for each download, so the folder is
// made again if it was cleared since the last one.
GlobalTransportManager::GlobalTransportManager()
    : uploader_(std::make_unique<FileUploader>()),
      downloader_(std::make_unique<FileDownloader>(&GlobalTransportManager::downloadsDirectory)) {}

// Defined here because unique_ptr needs the complete uploader and downloader types to destroy
// them.
GlobalTransportManager::~GlobalTransportManager() = default;

void GlobalTransportManager::httpRequest(const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler,
                                         HTTPFailHandler failHandler) {
    HttpRequestRunner::shared().httpRequest(model, std::move(successHandler), std::move(failHandler));
}

void GlobalTransportManager::uploadFile(const std::string& destinationUrlString,
                                        const std::filesystem::path& filePathURL, HTTPMethod httpMethod,
                                        Completion uploadCompletion, Progress uploadProgress, Failure uploadFailure) {
    // Checked before the callbacks are moved on, as a refusal still needs the failure.
    if (refusedAsClosed(uploadFailure)) return;
    uploader_->uploadFile(destinationUrlString, filePathURL, httpMethod, std::move(uploadCompletion),
                          std::move(uploadProgress), std::move(uploadFailure));
}

void GlobalTransportManager::downloadFile(const std::string& downloadUrlString, const std::string& fileDestinationPath,
                                          std::optional<bool> overwriteFileAtDestination,
                                          std::optional<bool> encryptFile, platform::net::CachePolicy cachePolicy,
                                          Completion downloadCompletion, Progress downloadProgress,
                                          Failure downloadFailure, bool publicAddressesOnly,
                                          std::optional<std::size_t> maxBytes) {
    if (refusedAsClosed(downloadFailure)) return;
    downloader_->downloadFile(downloadUrlString, fileDestinationPath, overwriteFileAtDestination, encryptFile,
                              cachePolicy, std::move(downloadCompletion), std::move(downloadProgress),
                              std::move(downloadFailure), publicAddressesOnly, maxBytes);
}

// Asks for the folder to be created on each call, so callers can write to the returned path at
// once.
std::filesystem::path GlobalTransportManager::downloadsDirectory() {
    const auto folder =
        platform::foundation::ApplicationContainer::shared().temporaryDirectory() / DOWNLOADS_DIRECTORY_NAME;
    platform::foundation::ApplicationContainer::createDirectory(folder);
    return folder;
}

void GlobalTransportManager::removeAbandonedDownloads() {
    // The folder is worked out on the calling thread as the block is built; only the removal,
    // which may touch many files, runs in the background.
    platform::dispatch::Queue::global().async([folder = downloadsDirectory()] {
        // A count of zero is false, so nothing is logged when there was nothing to remove.
        if (const auto removed = platform::net::HttpClient::removeAbandonedDownloads(folder)) {
            QVLOG_INFO("Removed downloads that an earlier run left unfinished: " + std::to_string(removed));
        }
    });
}

std::size_t GlobalTransportManager::uploadsInfoCount() const { return uploader_->uploadsInfoCount(); }

std::size_t GlobalTransportManager::downloadsInfoCount() const { return downloader_->downloadsInfoCount(); }

// Affects downloads that reach their encryption step after this call; one already encrypting keeps
// the encryptor it copied.
void GlobalTransportManager::setDownloadEncryptor(Encryptor encryptor) {
    downloader_->setDownloadEncryptor(std::move(encryptor));
}

}  // namespace orvanta
