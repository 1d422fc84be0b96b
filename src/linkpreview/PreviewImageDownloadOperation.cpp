/*
 * Downloads one image to disk, decodes it and reports the result, with the download and decoding
 * done in start() on the calling thread. A failed fetch ends in failure, while a file that was
 * fetched but cannot be decoded is deleted and ends in completion without an image. Both ends go
 * through deliver(), which finishes the operation and takes the callbacks that a cancel may have
 * cleared.
 */
#include "linkpreview/PreviewImageDownloadOperation.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "foundation/utilities/Utils.h"
#include "linkpreview/PageFetcher.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/ImageCodec.h"
#include "session/support/DescriptionText.h"

#include <system_error>

namespace orvanta {

using platform::foundation::Error;

PreviewImageDownloadOperation::PreviewImageDownloadOperation(std::string imageURL,
                                                             std::filesystem::path imageDownloadPath,
                                                             Completion completion, Progress progress, Failure failure)
    : imageURL(std::move(imageURL)),
      imagePathOnDisk(std::move(imageDownloadPath)),
      rules_(LinkPreviewFetchRules::shared()),
      callbacks_(std::move(completion), std::move(failure), std::move(progress)) {}

void PreviewImageDownloadOperation::start() {
    QVOperation::start();
    // An operation cancelled before it started must still be finished here; it touches neither
    // disk nor network and calls nothing back.
    if (isCancelled()) {
        finishOperation();
        return;
    }
    QVLOG_DEBUG("Downloading image from url: " + DescriptionText::urlForLog(imageURL) +
                ", to path on disk: " + imagePathOnDisk.string());
    std::weak_ptr<PreviewImageDownloadOperation> weakSelf =
        std::static_pointer_cast<PreviewImageDownloadOperation>(shared_from_this());
    std::error_code ignored;
    // The target folder is created before the fetch, which writes the image there. An error is not
    // acted on here; the result of the fetch decides.
    std::filesystem::create_directories(imagePathOnDisk.parent_path(), ignored);
    auto fetched = PageFetcher::fetch(
        imageURL, PageFetcher::Purpose::image, rules_,
        [weakSelf] {
            auto self = weakSelf.lock();
            return !self || self->isCancelled();
        },
        imagePathOnDisk);
    // Success is the presence of body, not its content: for an image it is an empty string,
    // because the bytes are in the file.
    if (!fetched.body) {
        QVLOG_DEBUG("Download image failed with error: " + fetched.failure);
        const auto error = Utils::createError("PreviewImageDownloadOperation", DOWNLOAD_FAILED_CODE,
                                              "LinkPreview image download failed: " + fetched.failure);
        deliver([error](const Completion&, const Failure& failure) {
            if (failure) failure(error);
        });
        return;
    }
    QVLOG_DEBUG("Download image completed!, imageURL: " + DescriptionText::urlForLog(imageURL) +
                ", path on disk: " + imagePathOnDisk.string());
    // Progress is reported once, as 1.0, from this thread and before decoding, so it says that the
    // download ended and not that the image is usable.
    if (auto progress = callbacks_.progress()) progress(1.0);
    const auto bounds = PictureBounds::inMessage();
    // Decoding to the message bounds happens before deliver(), which keeps that work off the main
    // queue.
    auto decoded = platform::media::ImageCodec::decodeFileFitting(imagePathOnDisk, bounds.width, bounds.height);
    std::optional<platform::ui::Image> image;
    if (decoded.ok()) {
        image = std::move(decoded.image);
    } else {
        // Refused: not kept as the preview image.
        std::filesystem::remove(imagePathOnDisk, ignored);
    }
    deliver([image = std::move(image)](const Completion& completion, const Failure&) {
        if (completion) completion(image);
    });
}

void PreviewImageDownloadOperation::clearOperationOnCancel() {
    callbacks_.clear();
}

void PreviewImageDownloadOperation::deliver(std::function<void(const Completion&, const Failure&)> outcome) {
    finishOnMain([this, outcome = std::move(outcome)] {
        const auto taken = callbacks_.take();
        outcome(taken.completion, taken.failure);
    });
}

}  // namespace orvanta
