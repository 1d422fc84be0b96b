/*
 * Serves an image by URL from memory, then from a cache file, then by a download that writes that
 * same file. A download's result is not taken from the network directly: it is read back through
 * the disk path, so both routes share the same size check, decryption and decoding. Requests
 * waiting for a download sit in pendingDownloadCallbacks_, whose entry for a URL also marks that
 * URL as running. That map and the memory level are touched on the main queue without locks, which
 * is why the entry points assert it and answers are posted there.
 */
#include "files/images/ImagesManager.h"

#include "files/images/ImageFetchRules.h"
#include "files/transport/GlobalTransportManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "foundation/utilities/Utils.h"
#include "persistence/security/EncryptionManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/ImageCodec.h"
#include "platform/security/Crypto.h"
#include "session/support/DescriptionText.h"

#include <system_error>

namespace orvanta {

using platform::foundation::Error;
using platform::ui::Image;

namespace {

// Allowance over the image cap for an encrypted file. The size check and the read limit both use
// it and must agree: 10485760 + 65536 = 10551296 bytes at most.
constexpr std::size_t kEncryptionRoom = 64 * 1024;

std::optional<Image> decode(std::span<const std::uint8_t> bytes) {
    // Cached pictures are scaled to the size used in messages, so what memory holds may be smaller
    // than the picture in the file.
    const auto bounds = PictureBounds::inMessage();
    auto decoded = platform::media::ImageCodec::decodeFitting(bytes, bounds.width, bounds.height);
    if (!decoded.ok()) return std::nullopt;
    return decoded.image;
}

}  // namespace

ImagesManager& ImagesManager::instance() {
    static ImagesManager& manager = *new ImagesManager();  // Never destroyed: objects that go at exit may still use it.
    return manager;
}

std::filesystem::path ImagesManager::imagesContainerDiskPath() {
    return platform::foundation::ApplicationContainer::shared().temporaryDirectory() / IMAGES_DIRECTORY_NAME;
}

std::filesystem::path ImagesManager::getImageDiskPath(const std::string& downloadUrlString) {
    return imagesContainerDiskPath() / platform::security::Crypto::sha256Hex(downloadUrlString);
}

void ImagesManager::loadImageFromURL(const std::optional<std::string>& imageUrl, std::optional<bool> encryptImage,
                                     Completion completion, Failure failure) {
    platform::dispatch::assertMain("ImagesManager::loadImageFromURL");
    if (!imageUrl || imageUrl->empty()) {
        QVLOG_DEBUG("Can't load image with empty url");
        if (failure) failure();
        return;
    }
    const std::string& url = *imageUrl;
    // Memory is keyed by URL alone, so encryptImage plays no part in a hit here.
    if (auto image = memory_.object(url)) {
        if (completion) completion(*image, false);
        return;
    }
    // The file is read, decrypted and decoded before this call returns, on the main queue. A hit
    // is put in memory so that the next request skips that work, and it is reported with
    // downloaded as false.
    if (auto image = getImageFromDisk(getImageDiskPath(url), encryptImage)) {
        setImageByURL(*image, url);
        if (completion) completion(*image, false);
        return;
    }
    downloadImageFromURL(
        url, encryptImage,
        [this, url, completion](const Image& image) {
            // Runs once for each request that waited, so joined requests store the same image
            // again under the same key. Capturing this is fine because the manager is never
            // destroyed.
            setImageByURL(image, url);
            if (completion) completion(image, true);
        },
        [failure](const Error&) {
            if (failure) failure();
        });
}

std::optional<Image> ImagesManager::getImageByURL(const std::string& url) {
    platform::dispatch::assertMain("ImagesManager::getImageByURL");
    return memory_.object(url);
}

void ImagesManager::clearManager() {
    platform::dispatch::assertMain("ImagesManager::clearManager");
    QVLOG_TRACE("ImagesManager - clearManager");
    memory_.removeAllObjects();
    std::error_code error;
    const auto removed = std::filesystem::remove_all(imagesContainerDiskPath(), error);
    // remove_all gives 0 when the folder was not there, so this message also appears when nothing
    // had been cached on disk.
    if (error || removed == 0) QVLOG_INFO("clearManager failed");
}

void ImagesManager::setImageByURL(const Image& image, const std::string& url) { memory_.setObject(url, image); }

std::optional<Image> ImagesManager::getImageFromDisk(const std::filesystem::path& path,
                                                     std::optional<bool> encryptedImage) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        QVLOG_INFO("Image does not exist on disk for path: " + path.string());
        return std::nullopt;
    }
    // No stated choice reads the file as plain. The value must match the one the file was written
    // with, as nothing in the path tells encrypted from plain.
    auto image = readImageFile(path, encryptedImage.value_or(false));
    // What is refused here is refused for good: it is not kept to be tried again.
    if (!image) std::filesystem::remove(path, ignored);
    return image;
}

std::optional<Image> ImagesManager::readImageFile(const std::filesystem::path& path, bool encrypted) {
    // Only a capped download puts a file here (with the encryption's few bytes of its own): one
    // larger is not the library's, plain or encrypted, and is never read.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A plain file of 10485761 bytes is refused, while an encrypted one of that size still passes,
    // since its limit is 65536 bytes higher.
    if (error || size > ImageFetchRules::MAX_IMAGE_BYTES + (encrypted ? kEncryptionRoom : 0)) {
        QVLOG_INFO("Image file on disk is not one of the cache's, its size: " +
                   (error ? std::string("unknown") : std::to_string(size)));
        return std::nullopt;
    }
    // A plain file is decoded straight from its path; only an encrypted one has to be loaded into
    // memory first.
    if (!encrypted) {
        const auto bounds = PictureBounds::inMessage();
        auto decoded = platform::media::ImageCodec::decodeFileFitting(path, bounds.width, bounds.height);
        if (!decoded.ok()) return std::nullopt;
        return decoded.image;
    }
    // Whole in memory once: decrypted where it was read.
    auto bytes = platform::foundation::AtomicFile::read(path, ImageFetchRules::MAX_IMAGE_BYTES + kEncryptionRoom);
    if (!bytes) {
        QVLOG_DEBUG("Failed creating datafrom path: " + path.string() + ", error: The file couldn't be read.");
        QVLOG_INFO("The file couldn't be read.");
        return std::nullopt;
    }
    // This overwrites the buffer just read, so bytes no longer holds the file's content afterwards
    // and must stay alive until decode has returned.
    const auto plain = EncryptionManager::instance().decryptInPlace(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes->data()), bytes->size()));
    if (!plain) {
        QVLOG_DEBUG("Failed decrypting image from path: " + path.string());
        return std::nullopt;
    }
    return decode(*plain);
}

void ImagesManager::downloadImageFromURL(const std::string& url, std::optional<bool> encryptImage,
                                         DownloadCompletion completion, DownloadFailure failure) {
    const std::string shown = DescriptionText::urlForLog(url);
    // A joining request adds its callbacks and nothing else, so the first request's encryptImage
    // settles how the file is written and read back. Three requests for one URL make one download
    // and three answers.
    if (auto it = pendingDownloadCallbacks_.find(url); it != pendingDownloadCallbacks_.end()) {
        QVLOG_DEBUG("Image URL is has already pending request for URL: " + shown);
        it->second.emplace_back(std::move(completion), std::move(failure));
        return;
    }
    // The entry stays until deliverPending removes it, so a request arriving after the transfer
    // ended but before the answers went out still joins.
    pendingDownloadCallbacks_[url].emplace_back(std::move(completion), std::move(failure));
    QVLOG_DEBUG("Performing download image for url: " + shown);

    const auto path = getImageDiskPath(url);
    // Done before each download because clearManager may have removed the folder since the last
    // one.
    Utils::createContainerFolderAtPath(imagesContainerDiskPath().string());
    GlobalTransportManager::instance().downloadFile(
        url, path.string(), true, encryptImage, platform::net::CachePolicy::UseProtocolCachePolicy,
        [this, url, shown, path, encryptImage] {
            QVLOG_DEBUG("Finished downloading image for url: " + shown);
            // A finished transfer counts as a success only if its file can be read back with the
            // same encryptImage. Otherwise the waiting requests get RetrievingErrorCode, and a
            // file that was refused is already removed, so a later request downloads it again.
            if (auto image = getImageFromDisk(path, encryptImage)) {
                invokePendingCompletion(url, *image);
            } else {
                invokePendingFailure(url, Utils::createError(ERROR_DOMAIN, RetrievingErrorCode,
                                                             "error while retrieving image from url " + shown));
            }
        },
        [shown](std::optional<double> fraction) {
            QVLOG_DEBUG("Downloading image in progress: " +
                        (fraction ? DescriptionText::number(*fraction) : std::string("indeterminate")) +
                        " for url: " + shown);
        },
        [this, url, shown](const Error& error) {
            QVLOG_DEBUG("Error in downloading image for url: " + shown + ",  error: " + DescriptionText::error(error));
            invokePendingFailure(url, error);
        },
        !ImageFetchRules::shared().allowNonPublicAddressesForTesting, ImageFetchRules::MAX_IMAGE_BYTES);
}

void ImagesManager::invokePendingCompletion(const std::string& url, const Image& image) {
    deliverPending(url, [image](const Waiting& waiting) {
        if (waiting.first) waiting.first(image);
    });
}

void ImagesManager::invokePendingFailure(const std::string& url, const Error& error) {
    deliverPending(url, [error](const Waiting& waiting) {
        if (waiting.second) waiting.second(error);
    });
}

void ImagesManager::deliverPending(const std::string& url, std::function<void(const Waiting&)> answer) {
    // Posted even when already on the main queue, so a waiting request is never answered from
    // inside the call that made it.
    platform::dispatch::Queue::main().async([this, url, answer = std::move(answer)] {
        auto it = pendingDownloadCallbacks_.find(url);
        if (it == pendingDownloadCallbacks_.end()) return;
        // Taken out first: a request made from inside a callback starts a download of its own.
        auto waiting = std::move(it->second);
        pendingDownloadCallbacks_.erase(it);
        for (const auto& request : waiting) answer(request);
    });
}

}  // namespace orvanta
