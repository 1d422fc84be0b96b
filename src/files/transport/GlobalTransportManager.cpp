#include "files/transport/GlobalTransportManager.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/net/HttpClient.h"
#include "session/http/HttpRequestRunner.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

GlobalTransportManager& GlobalTransportManager::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static GlobalTransportManager& manager = *new GlobalTransportManager();
    return manager;
}

void GlobalTransportManager::httpRequest(const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler,
                                         HTTPFailHandler failHandler) {
    HttpRequestRunner::shared().httpRequest(model, std::move(successHandler), std::move(failHandler));
}

std::filesystem::path GlobalTransportManager::downloadsDirectory() {
    const auto folder =
        platform::foundation::ApplicationContainer::shared().temporaryDirectory() / DOWNLOADS_DIRECTORY_NAME;
    platform::foundation::ApplicationContainer::createDirectory(folder);
    return folder;
}

void GlobalTransportManager::removeAbandonedDownloads() {
    platform::dispatch::Queue::global().async([folder = downloadsDirectory()] {
        if (const auto removed = platform::net::HttpClient::removeAbandonedDownloads(folder)) {
            QVLOG_INFO("Removed downloads that an earlier run left unfinished: " + std::to_string(removed));
        }
    });
}

std::size_t GlobalTransportManager::uploadsInfoCount() const {
    std::lock_guard lock(mutex_);
    return uploadsInfo_.size();
}

std::size_t GlobalTransportManager::downloadsInfoCount() const {
    std::lock_guard lock(mutex_);
    return downloadsInfo_.size();
}

void GlobalTransportManager::setDownloadEncryptor(Encryptor encryptor) {
    std::lock_guard lock(mutex_);
    encryptor_ = std::move(encryptor);
}

std::shared_ptr<GlobalTransportManager::UploadInfo> GlobalTransportManager::takeUploadInfo(const std::string& key,
                                                                                           std::uint64_t transfer) {
    std::lock_guard lock(mutex_);
    auto it = uploadsInfo_.find(key);
    if (it == uploadsInfo_.end() || it->second.transfer != transfer) return nullptr;
    auto info = std::move(it->second.upload);
    uploadsInfo_.erase(it);
    return info;
}

std::shared_ptr<GlobalTransportManager::DownloadInfo> GlobalTransportManager::takeDownloadInfo(const std::string& key,
                                                                                               std::uint64_t transfer) {
    std::lock_guard lock(mutex_);
    auto it = downloadsInfo_.find(key);
    if (it == downloadsInfo_.end() || it->second.transfer != transfer) return nullptr;
    auto info = std::move(it->second.download);
    downloadsInfo_.erase(it);
    return info;
}

std::shared_ptr<GlobalTransportManager::UploadInfo> GlobalTransportManager::uploadInfo(const std::string& key,
                                                                                       std::uint64_t transfer) const {
    std::lock_guard lock(mutex_);
    auto it = uploadsInfo_.find(key);
    if (it == uploadsInfo_.end() || it->second.transfer != transfer) return nullptr;
    return it->second.upload;
}

std::shared_ptr<GlobalTransportManager::DownloadInfo> GlobalTransportManager::downloadInfo(const std::string& key,
                                                                                           std::uint64_t transfer) const {
    std::lock_guard lock(mutex_);
    auto it = downloadsInfo_.find(key);
    if (it == downloadsInfo_.end() || it->second.transfer != transfer) return nullptr;
    return it->second.download;
}

void GlobalTransportManager::didCompleteWithError(const std::string& key, std::uint64_t transfer, bool isUpload,
                                                  const std::optional<platform::foundation::Error>& error) {
    QVLOG_INFO("File transfer task didCompleteWithError: " + DescriptionText::error(error) +
               " for url: " + DescriptionText::urlForLog(key));
    if (!error) return;
    // A task only ever fails its own transfer: an upload and a download of one URL stay apart.
    Failure failure;
    if (isUpload) {
        if (auto info = takeUploadInfo(key, transfer)) failure = std::move(info->failure);
    } else {
        if (auto info = takeDownloadInfo(key, transfer)) failure = std::move(info->failure);
    }
    if (failure) failure(*error);
}

}  // namespace orvanta
