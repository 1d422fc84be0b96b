/*
 * Prepares a picked picture for sending by writing a photo and a blurred thumbnail to the brand's
 * folders. start branches on what the picker delivered: a library picture arrives through an
 * asynchronous request, a camera image is encoded on the spot, and both then pass through
 * setFileAttributes and finishWith. The PreparedFile travels along and collects names, paths, size
 * and written files until report hands it on. Cancellation is checked between the costly steps,
 * and finishWith checks it once more before it reads the result.
 */
#include "files/photos/GeneratePhotoOperation.h"

#include "files/disk/FilesFolder.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/ImageAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageSource.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "session/support/DescriptionText.h"
#include "session/support/URLString.h"

#include <cmath>

namespace orvanta {

using platform::foundation::Error;
using platform::media::ImageCodec;
using platform::media::ImageFormat;
using platform::media::ImageSource;
using platform::media::PhotoData;
using platform::media::PhotoLibrary;
using platform::ui::Image;

namespace {

// Domain for two failures only: a pick with neither URL nor image, and a camera image that cannot
// be encoded. The others use ERROR_DOMAIN.
constexpr const char* kFileManagerDomain = "QVFileManager";

// The pointer form of any_cast gives null for a value of another type instead of throwing, so a
// missing key and a wrong type look the same to the caller.
template <typename T>
const T* valueAt(const UploadInfo::ImageInfo& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : std::any_cast<T>(&it->second);
}

// The last component of a URL's path, as the platform names a picture's file.
std::optional<std::string> lastPathComponent(const std::string& url) {
    if (!URLString::isValid(url)) return std::nullopt;
    std::string path = url;
    if (auto query = path.find_first_of("?#"); query != std::string::npos) path.erase(query);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken.
    const std::string last = path.substr(path.rfind('/') + 1);
    if (last.empty()) return std::nullopt;
    // A name with broken percent escapes is kept as it stands.
    return platform::foundation::PercentEncoding::decode(last).value_or(last);
}

std::optional<std::vector<std::uint8_t>> jpeg(const Image& image, double quality) {
    auto encoded = ImageCodec::encode(image, ImageFormat::jpeg, quality);
    if (!encoded.ok()) return std::nullopt;
    return std::move(encoded.data);
}

// The size is the exact target of the resize, kept beside the image because the blur needs it too.
struct Fitted {
    Image image;
    platform::ui::Size size;
};

// The picture resized to fit maxSide x maxSide. A camera frame is decoded only as large as the
// result needs, and a file is read as it is decoded, so preparing a photo never holds its full
// pixels nor its whole file.
std::optional<Fitted> fitted(ImageSource source, double maxSide) {
    // Reading the header moves the source forward, so it must be rewound before the decode; a
    // source that cannot rewind counts as unreadable.
    const auto info = ImageCodec::readInfo(source);
    if (!info || !source.rewind()) return std::nullopt;
    // EXIF orientations 5 to 8 turn the picture by a quarter, so the stored sides swap: 4000 x
    // 3000 with orientation 6 is 3000 x 4000 upright. The target must be worked out from the
    // upright sides.
    const bool quarterTurned = info->orientation >= 5;
    const platform::ui::Size upright{static_cast<double>(quarterTurned ? info->height : info->width),
                                     static_cast<double>(quarterTurned ? info->width : info->height)};
    const auto target = Utils::getResizedImageSize(upright, maxSide, maxSide);
    // Rounded up so that the decode is not asked for less than the target: a side of 533.3 asks
    // for 534. The exact size comes from the resize after it.
    auto decoded = ImageCodec::decodeCovering(source, static_cast<std::uint32_t>(std::ceil(target.width)),
                                              static_cast<std::uint32_t>(std::ceil(target.height)));
    if (!decoded.ok()) return std::nullopt;
    return Fitted{ImageAdditions::resized(decoded.image, target, 1.0), target};
}

}  // namespace

GeneratePhotoOperation::GeneratePhotoOperation(UploadInfo uploadInfo, FileReady fileReadyCompletion, Failure failure)
    : StoredFileOperation(ERROR_DOMAIN, std::move(fileReadyCompletion), std::move(failure)),
      uploadInfo(std::move(uploadInfo)) {}

// Code and text both come from the PhotoError's entry in info, so the two stay matched.
Error GeneratePhotoOperation::errorOf(PhotoError error) const {
    const auto details = info(error);
    return Utils::createError(ERROR_DOMAIN, details.code, std::string(details.message));
}

void GeneratePhotoOperation::start() {
    QVOperation::start();
    auto file = std::make_shared<PreparedFile>();
    if (stopIfCancelled(*file)) return;
    QVLOG_TRACE("Started operation");

    // The value tells which folder could not be made, and photos and thumbnails have separate
    // errors.
    if (const auto failed = FilesFolder::createContainers(uploadInfo.brandID)) {
        const Error error = errorOf(*failed == FilesFolder::ContainerFailure::photos ? PhotoError::PhotoContainerError
                                                                                     : PhotoError::ThumbnailContainerError);
        QVLOG_ERROR(error.localizedDescription());
        invokeFailure(file, error);
        return;
    }
    if (stopIfCancelled(*file)) return;

    namespace Key = platform::ui::ImagePickerInfoKey;
    // The reference URL wins when the picker delivers both; the image is used only when there is
    // no URL.
    if (const auto* url = valueAt<std::string>(uploadInfo.imageInfo, Key::referenceURL)) {
        handlePhotoFromPhotoLibrary(file, *url);
    } else if (const auto* image = valueAt<Image>(uploadInfo.imageInfo, Key::originalImage)) {
        handlePhotoFromCamera(file, *image);
    } else {
        const std::string text = "Failed to retrieve UIImagePickerControllerReferenceURL";
        QVLOG_INFO(text);
        invokeFailure(file, Utils::createError(kFileManagerDomain, info(PhotoError::GenerateError).code, text));
    }
}

void GeneratePhotoOperation::handlePhotoFromPhotoLibrary(const std::shared_ptr<PreparedFile>& file,
                                                         const std::string& imageURL) {
    auto library = PhotoLibrary::shared();
    const auto asset = library->fetchAsset(imageURL);
    if (!asset) {
        const Error error = Utils::createError(ERROR_DOMAIN, info(PhotoError::GenerateError).code, "Image Asset is nil!");
        QVLOG_WARNING(error.localizedDescription());
        invokeFailure(file, error);
        return;
    }
    // Held weakly, so a pending library request does not keep the operation alive. If the
    // operation is gone when the answer comes, the callback does nothing and no outcome is
    // reported from here.
    std::weak_ptr<GeneratePhotoOperation> weakSelf = std::static_pointer_cast<GeneratePhotoOperation>(shared_from_this());
    library->requestImageData(*asset, [weakSelf, file, imageURL](std::optional<PhotoData> data,
                                                                 std::optional<PhotoLibrary::Info> assetInfo) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (self->stopIfCancelled(*file)) return;
        // Both parts are required, even though the info only serves to find the file's name.
        if (!data || !assetInfo) {
            const std::string text = "ImageData and Asset Info are invalid for imageURL: " + imageURL;
            QVLOG_INFO(text);
            self->invokeFailure(file, Utils::createError(ERROR_DOMAIN, info(PhotoError::GenerateError).code, text));
            return;
        }
        self->finishWith(file, self->setFileAttributes(*file, *data, assetInfo));
    });
}

void GeneratePhotoOperation::handlePhotoFromCamera(const std::shared_ptr<PreparedFile>& file, const Image& image) {
    // Encoded at full quality because setFileAttributes compresses larger data again, and loss
    // here would add to that. No asset info is passed on, so the file is named after its uid.
    auto data = jpeg(image, 1.0);
    if (!data) {
        invokeFailure(file, Utils::createError(kFileManagerDomain, info(PhotoError::GenerateError).code,
                                               "Failed to retrieve create Image data from UIImage"));
        return;
    }
    finishWith(file, setFileAttributes(*file, PhotoData(std::move(*data)), std::nullopt));
}

void GeneratePhotoOperation::finishWith(const std::shared_ptr<PreparedFile>& file,
                                        const std::optional<PhotoError>& error) {
    // Must come before the error is read: setFileAttributes returns nothing both on success and
    // when it stops for a cancel, and without this check a half-prepared file would be reported as
    // complete.
    if (stopIfCancelled(*file)) return;
    if (error) {
        invokeFailure(file, errorOf(*error));
    } else {
        invokeCompletion(file);
    }
}

// Works in a fixed order: name, photo bytes, photo on disk, thumbnail. Each later step uses the
// earlier one's result, and an error leaves the fields filled so far in place. An empty result
// means success only if the operation was not cancelled.
std::optional<PhotoError> GeneratePhotoOperation::setFileAttributes(
    PreparedFile& file, const PhotoData& data, const std::optional<PhotoLibrary::Info>& assetInfo) {
    std::optional<std::string> fileName;
    if (assetInfo) {
        if (auto it = assetInfo->find(PhotoLibrary::FileURLKey); it != assetInfo->end()) {
            if (const auto* url = std::any_cast<std::string>(&it->second)) fileName = lastPathComponent(*url);
        }
    }
    // This is the picture's own name, with uid and ".jpg" as fallback. The name on disk is built
    // from the uid further down, so picking the same picture twice does not overwrite the first
    // copy.
    file.fileName = fileName.value_or(file.uid + ".jpg");
    file.fileExtension = "JPG";

    double size = static_cast<double>(data.size());
    Bytes photoImageData;
    // The size is compared in units of 1024 bytes: 3072 bytes give exactly 3.0 and are kept, 3073
    // bytes are resized.
    if (size * (1.0 / 1024.0) > MAX_PHOTO_KILOBYTES) {
        QVLOG_INFO("Selected image size: " + DescriptionText::number(size) +
                   " is too large - resize image to size: " + DescriptionText::number(MAX_PHOTO_KILOBYTES));
        auto resized = resizeImageData(data);
        if (!resized) return PhotoError::CreatePhotoError;
        photoImageData = std::move(*resized);
        size = static_cast<double>(photoImageData.size());
        QVLOG_DEBUG("Image size after resize: " + DescriptionText::number(size));
    } else {
        // A few kilobytes at most: kept byte for byte.
        auto whole = data.bytes();
        if (!whole) return PhotoError::CreatePhotoError;
        photoImageData = std::move(*whole);
    }
    // Set after the branch, so it is the size of the bytes written to disk, not of the picked
    // original.
    file.fileSize = size;
    // Leaves before anything is written; finishWith tells this empty result from success.
    if (isCancelled()) return std::nullopt;

    const std::string storedName = file.uid + "." + *file.fileExtension;
    file.relativeFilePath =
        FilesFolder::relativePath(uploadInfo.brandID, FilesFolder::PHOTOS_DIRECTORY_CONTAINER_NAME, storedName);
    QVLOG_DEBUG("Creating photo/file with relative path: " + *file.relativeFilePath);
    const auto photoPath = FilesFolder::resolve(*file.relativeFilePath);
    if (!photoPath) return PhotoError::CreatePhotoError;
    QVLOG_DEBUG("Creating photo/file with full destination path: " + photoPath->string());
    if (auto error = FilesFolder::write(*photoPath, photoImageData)) {
        QVLOG_ERROR(error->localizedDescription());
        return PhotoError::CreatePhotoError;
    }
    // Recorded before the thumbnail is tried, so the photo stays listed as written even when a
    // later step fails.
    file.written.push_back(*photoPath);
    if (isCancelled()) return std::nullopt;

    file.relativeThumbnailPath =
        FilesFolder::relativePath(uploadInfo.brandID, FilesFolder::THUMBNAILS_DIRECTORY_CONTAINER_NAME, storedName);
    QVLOG_DEBUG("Creating thumbnail with relative path: " + *file.relativeThumbnailPath);
    const auto thumbnailPath = FilesFolder::resolve(*file.relativeThumbnailPath);
    if (!thumbnailPath) return PhotoError::CreateThumbnailError;
    QVLOG_DEBUG("Creating thumbnail with full destination path: " + thumbnailPath->string());
    // Made from the photo bytes just stored, which are usually far smaller than the original, so
    // the second decode costs less.
    auto thumbnail = createThumbnailInPhotoContainer(photoImageData, *thumbnailPath, file);
    if (!thumbnail) return PhotoError::CreateThumbnailError;
    file.thumbnailImage = std::move(thumbnail);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> GeneratePhotoOperation::resizeImageData(const PhotoData& imageData) {
    // Decodes from a source rather than from loaded bytes, so a large original need not be in
    // memory as a whole.
    const auto photo = fitted(imageData.source(), PHOTO_MAX_SIZE);
    if (!photo) {
        QVLOG_ERROR("Cannot create photo from data");
        return std::nullopt;
    }
    return jpeg(photo->image, PHOTO_COMPRESSION_QUALITY);
}

std::optional<Image> GeneratePhotoOperation::createThumbnailInPhotoContainer(const Bytes& photoImageData,
                                                                            const std::filesystem::path& destination,
                                                                            PreparedFile& file) {
    const auto fit = fitted(ImageSource(photoImageData), THUMBNAIL_MAX_SIZE);
    if (!fit) {
        QVLOG_ERROR("Cannot create thumbnail");
        return std::nullopt;
    }
    Image thumbnail = fit->image;
    // A failed blur is tolerated: the sharp thumbnail is used instead. The blur draws at the
    // fitted size, so the dimensions stay the same.
    if (auto blurred = ImageAdditions::blurImage(thumbnail, THUMBNAIL_BLUR_RADIUS, fit->size)) thumbnail = *blurred;
    if (const auto data = jpeg(thumbnail, 1.0)) {
        if (auto error = FilesFolder::write(destination, *data)) {
            QVLOG_ERROR(error->localizedDescription());
            return std::nullopt;
        }
        file.written.push_back(destination);
    }
    // The caller gets the image itself for the PreparedFile, so the thumbnail need not be read
    // back from disk.
    return thumbnail;
}

void GeneratePhotoOperation::invokeCompletion(const std::shared_ptr<PreparedFile>& file) {
    report(file, QVFileEntity::FileState::Created, std::nullopt);
}

void GeneratePhotoOperation::invokeFailure(const std::shared_ptr<PreparedFile>& file, const Error& error) {
    QVLOG_DEBUG("GeneratePhotoOperation failed");
    report(file, QVFileEntity::FileState::GenerateError, error);
}

}  // namespace orvanta
