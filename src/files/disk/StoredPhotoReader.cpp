/*
 * Reads a file's stored photo or thumbnail back as a picture, or the thumbnail as Base64 text.
 * Each method takes the relative path from the file entity and has FilesFolder turn it into a full
 * one. Only full photos go through the shared cache; thumbnails are read from disk on each call.
 */
#include "files/disk/StoredPhotoReader.h"

#include "files/QVFileManagerErrors.h"
#include "files/disk/FilesFolder.h"
#include "files/disk/PhotoCache.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Base64.h"
#include "platform/media/ImageCodec.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

using platform::ui::Image;

namespace {

// A refused path and a file that cannot be decoded both end as nothing, so callers cannot tell
// them apart.
std::optional<Image> decodeFile(const std::optional<std::filesystem::path>& path, PictureBounds::Pixels bounds) {
    if (!path) return std::nullopt;
    auto decoded = platform::media::ImageCodec::decodeFileFitting(*path, bounds.width, bounds.height);
    if (!decoded.ok()) return std::nullopt;
    return decoded.image;
}

}  // namespace

void StoredPhotoReader::getPhotoFromFile(const QVFileEntity& file, const PhotoCompletion& completion,
                                         const Failure& failure) {
    const auto relative = file.relativeFilePath();
    if (!relative) {
        if (failure) failure(makeFileManagerError(QVFileManagerErrors::PhotoFilePathInvalid, "Photo file path is invalid"));
        return;
    }
    // The cache is asked before the disk; a hit also makes the photo the most recently used, so it
    // is evicted later.
    if (auto cached = cache_.object(*relative)) {
        if (completion) completion(cached);
        return;
    }
    auto image = decodeFile(FilesFolder::resolve(*relative), PictureBounds::screen());
    if (image) cache_.setObject(*relative, *image);
    // failure is kept for a missing path. A photo that cannot be decoded still reaches completion,
    // as an empty optional, and is not cached, so the next call tries the disk again.
    if (completion) completion(image);
}

// There is no failure callback: the errors are built only for the log, and the caller gets
// nothing.
std::optional<Image> StoredPhotoReader::getThumbnailFromFile(const QVFileEntity& file) {
    const auto relative = file.relativeThumbnailPath();
    if (!relative) {
        const auto error = makeFileManagerError(QVFileManagerErrors::ThumbnailPathIsInvalid, "Thumbnail file path is invalid");
        QVLOG_INFO("Couldn't load thumbnail: " + DescriptionText::error(error));
        return std::nullopt;
    }
    auto image = decodeFile(FilesFolder::resolve(*relative), PictureBounds::thumbnail());
    if (!image) {
        const auto error = makeFileManagerError(QVFileManagerErrors::ThumnailImageCreationFailed,
                                                "Failed to create thumbnail UIImage from path: " + *relative);
        QVLOG_INFO("Couldn't load thumbnail: " + DescriptionText::error(error));
    }
    return image;
}

void StoredPhotoReader::getBase64ThumbnailString(const QVFileEntity& file, const TextCompletion& completion,
                                                 const Failure& failure) {
    const auto relative = file.relativeThumbnailPath();
    if (!relative) {
        if (failure) failure(makeFileManagerError(QVFileManagerErrors::PhotoFilePathInvalid, "Photo file path is invalid"));
        return;
    }
    const auto path = FilesFolder::resolve(*relative);
    // A thumbnail is small; anything near the image limit is not one of ours.
    const auto bytes = path ? platform::foundation::AtomicFile::read(*path, platform::media::ImageLimits{}.maxBytes)
                            : std::nullopt;
    if (!bytes) {
        if (failure) failure(makeFileManagerError(QVFileManagerErrors::ThumbnailPathIsInvalid, "Thumbnail file path is invalid"));
        return;
    }
    // The file's bytes are encoded as stored, without decoding the picture. Base64 turns 3 bytes
    // into 4 characters, so 3000 bytes give 4000 after the prefix.
    if (completion) completion(IMAGE_BASE64_PREFIX + platform::foundation::Base64::encode(*bytes));
}

}  // namespace orvanta
