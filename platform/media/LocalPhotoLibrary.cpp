/*
 * Serves pictures from two places, told apart by the MemoryScheme prefix: a mutex-guarded map for
 * bytes handed over, and the file system for everything else. fetchAsset turns a reference URL
 * into an identifier, and requestImageData resolves that identifier afresh on the global queue. A
 * picture removed or a file deleted between the two calls therefore yields neither data nor info.
 */
#include "platform/media/LocalPhotoLibrary.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URLScheme.h"
#include "platform/foundation/UUID.h"

#include <filesystem>
#include <system_error>

namespace platform::media {

namespace {

constexpr std::string_view kFileScheme = "file://";

std::optional<std::filesystem::path> filePath(const std::string& referenceURL) {
    std::string text = referenceURL;
    if (const auto rest = foundation::URLScheme::remainder(referenceURL, "file"); rest && rest->starts_with("//"))
        text = std::string(rest->substr(2));
    if (text.empty() || text.front() != '/') return std::nullopt;
    std::error_code error;
    // With the error_code overload a failed lookup counts as "not a file" instead of throwing.
    if (!std::filesystem::is_regular_file(text, error)) return std::nullopt;
    return std::filesystem::path(text);
}

}  // namespace

std::string LocalPhotoLibrary::addImageData(std::vector<std::uint8_t> bytes, const std::string& fileName) {
    const std::string identifier = foundation::UUID().uuidString();
    std::lock_guard lock(memory_->mutex);
    // The key is the bare identifier; the file name goes only into the stored URL, so two pictures
    // of the same name stay apart.
    memory_->pictures[identifier] =
        Stored{std::move(bytes), std::string(MemoryScheme) + identifier + "/" +
                                     foundation::PercentEncoding::encode(fileName, foundation::PercentEncoding::Allowed::PathSegment)};
    return std::string(MemoryScheme) + identifier;
}

void LocalPhotoLibrary::removeAllImageData() {
    std::lock_guard lock(memory_->mutex);
    memory_->pictures.clear();
}

std::optional<PhotoAsset> LocalPhotoLibrary::fetchAsset(const std::string& referenceURL) {
    if (referenceURL.rfind(MemoryScheme, 0) == 0) {
        const std::string identifier = referenceURL.substr(std::string_view(MemoryScheme).size());
        std::lock_guard lock(memory_->mutex);
        if (memory_->pictures.count(identifier) == 0) return std::nullopt;
        return PhotoAsset{referenceURL};
    }
    const auto path = filePath(referenceURL);
    if (!path) return std::nullopt;
    return PhotoAsset{path->string()};
}

void LocalPhotoLibrary::requestImageData(const PhotoAsset& asset, ImageDataHandler handler) {
    // The task captures the map's shared pointer and a copy of the byte limit instead of this,
    // which could dangle by the time it runs.
    dispatch::Queue::global().async([memory = memory_, maxBytes = limits_.maxBytes, asset, handler = std::move(handler)] {
        std::optional<PhotoData> data;
        std::optional<Info> info;
        if (asset.localIdentifier.rfind(MemoryScheme, 0) == 0) {
            const std::string identifier = asset.localIdentifier.substr(std::string_view(MemoryScheme).size());
            // Held only to the end of this branch, so the handler below runs unlocked and may call
            // back into the library.
            std::lock_guard lock(memory->mutex);
            if (auto it = memory->pictures.find(identifier); it != memory->pictures.end()) {
                data = PhotoData(it->second.bytes);
                info = Info{{FileURLKey, it->second.fileURL}};
            }
        } else if ((data = PhotoData::openFile(asset.localIdentifier, maxBytes))) {
            // Left open: the decoder reads what it needs of it, never the whole file.
            info = Info{{FileURLKey, std::string(kFileScheme) + foundation::PercentEncoding::encode(
                                                 asset.localIdentifier, foundation::PercentEncoding::Allowed::Path)}};
        }
        if (handler) handler(std::move(data), std::move(info));
    });
}

}  // namespace platform::media
