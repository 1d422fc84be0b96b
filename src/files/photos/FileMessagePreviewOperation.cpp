/*
 * Turns the preview inside a received message into a thumbnail on disk and the record of a photo
 * not yet fetched. The constructor takes the message's three fields or refuses it at once; start
 * then creates the brand's folders, decodes and writes the thumbnail, fills in the paths and
 * reports. A single PreparedFile carries the results through these steps, and cancellation is
 * checked before the folders are created and again before the write.
 */
#include "files/photos/FileMessagePreviewOperation.h"

#include "files/disk/FilesFolder.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "foundation/utilities/Utils.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Regex.h"
#include "platform/media/ImageCodec.h"

namespace orvanta {

using platform::foundation::Error;

FileMessagePreviewOperation::FileMessagePreviewOperation(std::string brandID,
                                                         const GeneralResponse::Event::FileMessage& fileMessage,
                                                         FileReady fileReadyCompletion, Failure failure)
    : StoredFileOperation(ERROR_DOMAIN, std::move(fileReadyCompletion), std::move(failure)),
      brandID(std::move(brandID)) {
    // The three fields are taken together or not at all, so start can recognise a refused message
    // by an empty one.
    if (fileMessage.preview && fileMessage.fileType && fileMessage.relativePath) {
        base64Preview = fileMessage.preview;
        fileType = fileMessage.fileType;
        stovraRelativePath = fileMessage.relativePath;
        return;
    }
    const Error error =
        Utils::createError(ERROR_DOMAIN, MissingDataErrorCode, "Can't create file without preview data and file type!");
    QVLOG_ERROR(error.localizedDescription());
    // Reported here, before the caller queues the operation; the operation then ends without a
    // file and without a second report.
    reportRefusal(error);
}

std::optional<std::string> FileMessagePreviewOperation::decodePreview(const std::string& base64Preview) {
    std::string text = base64Preview;
    // The prefix has to go before the filter below, which would keep its letters as Base64:
    // "data:image/png;base64,iVBO" must leave "iVBO", not "dataimage/pngbase64iVBO".
    if (auto prefix = platform::foundation::Regex::cached(IMAGE_BASE64_PREFIX_REGEX_PATTERN)) {
        text = prefix->replacingMatches(text, "");
    }
    std::string alphabet;
    alphabet.reserve(text.size());
    for (const char c : text) {
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=';
        if (base64) alphabet.push_back(c);
    }
    return platform::foundation::Base64::decode(alphabet);
}

void FileMessagePreviewOperation::start() {
    QVOperation::start();
    auto file = std::make_shared<PreparedFile>();
    // Reached after a refusal, which the constructor has already reported; finishing is all that
    // is left.
    if (!base64Preview || !fileType || !stovraRelativePath) {
        finishOperation();
        return;
    }
    if (stopIfCancelled(*file)) return;
    // One name serves both folders, so the thumbnail and the later photo share the file's uid.
    const std::string name = FilesFolder::storedName(file->uid, fileType);

    if (FilesFolder::createContainers(brandID)) {
        const Error error = Utils::createError(ERROR_DOMAIN, ContainersErrorCode, "Failed to create containers");
        QVLOG_ERROR(error.localizedDescription());
        invokeFailure(file, error);
        return;
    }

    // A preview that does not decode is no failure: the file is still reported, without thumbnail
    // image or thumbnail path.
    if (const auto bytes = decodePreview(*base64Preview)) {
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        const auto bounds = PictureBounds::thumbnail();
        // The decoded picture only serves as the in-memory thumbnail; the bytes go to disk even
        // when they are not a readable picture.
        if (auto decoded = platform::media::ImageCodec::decodeFitting(data, bounds.width, bounds.height);
            decoded.ok()) {
            file->thumbnailImage = decoded.image;
        }
        file->relativeThumbnailPath =
            FilesFolder::relativePath(brandID, FilesFolder::THUMBNAILS_DIRECTORY_CONTAINER_NAME, name);
        const auto path = FilesFolder::resolve(*file->relativeThumbnailPath);
        if (stopIfCancelled(*file)) return;
        auto error = FilesFolder::write(*path, std::vector<std::uint8_t>(data.begin(), data.end()));
        if (error) {
            QVLOG_ERROR(error->localizedDescription());
            invokeFailure(file, *error);
            return;
        }
        // Listed only after the write succeeded, so the list holds no path that was never written.
        file->written.push_back(*path);
    }
    file->stovraRelativePath = stovraRelativePath;
    file->fileExtension = fileType;
    // Nothing is written at this path here; it only fixes where the photo will belong, which is
    // why the state reported is NoFile.
    file->relativeFilePath = FilesFolder::relativePath(brandID, FilesFolder::PHOTOS_DIRECTORY_CONTAINER_NAME, name);
    invokeCompletion(file);
}

void FileMessagePreviewOperation::invokeCompletion(const std::shared_ptr<PreparedFile>& file) {
    report(file, QVFileEntity::FileState::NoFile, std::nullopt);
}

void FileMessagePreviewOperation::invokeFailure(const std::shared_ptr<PreparedFile>& file, const Error& error) {
    QVLOG_DEBUG("FileMessagePreview operation failed");
    report(file, QVFileEntity::FileState::FetchError, error);
}

}  // namespace orvanta
