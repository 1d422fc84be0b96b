#pragma once

#include "files/disk/PhotoCache.h"
#include "persistence/stack/GeneralManagerProtocol.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvanta {

// The images the screens show from remote URLs (avatars, card images), from three levels in
// turn: memory by URL (bounded in bytes, the least recently used going first), a file in a cache folder under the temporary folder, a download into that
// file. Requests for a URL whose download runs join it and are answered together, in the order
// asked, on the main queue. A request may ask for its file to be kept encrypted with the store
// password. Main queue only.
class ImagesManager final : public GeneralManagerProtocol {
public:
    using Completion = std::function<void(const platform::ui::Image& image, bool downloaded)>;
    using Failure = std::function<void()>;

    static constexpr const char* ERROR_DOMAIN = "ImagesManager";
    static constexpr long RetrievingErrorCode = 5122;
    static constexpr const char* IMAGES_DIRECTORY_NAME = ".QVMessagingSDK";
    // The pixels held in memory at most, all pictures together.
    static constexpr std::size_t MEMORY_CACHE_BYTES = std::size_t{32} << 20;

    static ImagesManager& instance();

    ImagesManager(const ImagesManager&) = delete;
    ImagesManager& operator=(const ImagesManager&) = delete;

    // Exactly one of completion and failure runs: at once for a memory or disk hit and for a
    // missing URL, later on the main queue after a download.
    void loadImageFromURL(const std::optional<std::string>& imageUrl, std::optional<bool> encryptImage,
                          Completion completion, Failure failure);
    // The memory level alone.
    std::optional<platform::ui::Image> getImageByURL(const std::string& url);
    // The bytes of pixels the memory level holds.
    std::size_t memoryBytes() const { return memory_.cost(); }
    // Empties memory and removes the cache folder; running downloads go on and are answered.
    void clearManager() override;

    static std::filesystem::path imagesContainerDiskPath();
    // The cache file of a URL: the hex SHA-256 of the whole URL text, so that no two URLs share
    // a file and no URL names anything outside the folder.
    static std::filesystem::path getImageDiskPath(const std::string& downloadUrlString);

private:
    using DownloadCompletion = std::function<void(const platform::ui::Image&)>;
    using DownloadFailure = std::function<void(const platform::foundation::Error&)>;
    using Waiting = std::pair<DownloadCompletion, DownloadFailure>;

    ImagesManager() = default;

    void setImageByURL(const platform::ui::Image& image, const std::string& url);
    // The picture of a cache file; a file it refuses is removed.
    static std::optional<platform::ui::Image> getImageFromDisk(const std::filesystem::path& path,
                                                               std::optional<bool> encryptedImage);
    static std::optional<platform::ui::Image> readImageFile(const std::filesystem::path& path, bool encrypted);
    void downloadImageFromURL(const std::string& url, std::optional<bool> encryptImage, DownloadCompletion completion,
                              DownloadFailure failure);
    void invokePendingCompletion(const std::string& url, const platform::ui::Image& image);
    void invokePendingFailure(const std::string& url, const platform::foundation::Error& error);
    // On the main queue: answers every request waiting for the URL, in order, and forgets them.
    void deliverPending(const std::string& url, std::function<void(const Waiting&)> answer);

    PhotoCache memory_{MEMORY_CACHE_BYTES};
    std::unordered_map<std::string, std::vector<Waiting>> pendingDownloadCallbacks_;
};

}  // namespace orvanta
