/*
 * Fetches an image into a file and, once the transfer succeeds, decodes that file to fit the
 * screen. The transport gets one callback each for success, progress and failure. Success and
 * failure both pass through deliver, which takes the stored callbacks on the main queue and runs
 * the one that fits, while progress goes straight to the caller's callback. Cancelling empties the
 * shared callbacks_ and leaves the transfer itself alone.
 */
#include "files/images/DownloadImageOperation.h"

#include "files/images/ImageFetchRules.h"
#include "files/transport/GlobalTransportManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/ImageCodec.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

using platform::foundation::Error;

DownloadImageOperation::DownloadImageOperation(std::string imageURL, std::string imageDownloadPath,
                                               Completion completion, Progress progress, Failure failure)
    : imageURL(std::move(imageURL)),
      imagePathOnDisk(std::move(imageDownloadPath)),
      callbacks_(std::move(completion), std::move(failure), std::move(progress)),
      publicAddressesOnly_(!ImageFetchRules::shared().allowNonPublicAddressesForTesting) {}

void DownloadImageOperation::start() {
    QVOperation::start();
    // Cancelled before it began: the operation still has to finish, but no transfer starts and no
    // callback is called from here.
    if (isCancelled()) {
        finishOperation();
        return;
    }
    const std::string url = DescriptionText::urlForLog(imageURL);
    QVLOG_DEBUG("Downloading image from url: " + url + ", to path on disk: " + imagePathOnDisk);
    std::weak_ptr<DownloadImageOperation> weakSelf = std::static_pointer_cast<DownloadImageOperation>(shared_from_this());
    // Captured by the progress callback below, this keeps the operation alive while the transport
    // holds that callback; the success and failure callbacks hold it weakly.
    auto strongSelf = weakSelf.lock();
    GlobalTransportManager::instance().downloadFile(
        imageURL, imagePathOnDisk, true, false, platform::net::CachePolicy::UseProtocolCachePolicy,
        [weakSelf, url] {
            auto self = weakSelf.lock();
            if (!self) return;
            QVLOG_DEBUG("Download image completed!, imageURL: " + url + ", path on disk: " + self->imagePathOnDisk);
            // A file that does not decode is still a finished download: completion gets no image,
            // and failure is not called.
            const auto bounds = PictureBounds::screen();
            auto decoded = platform::media::ImageCodec::decodeFileFitting(self->imagePathOnDisk, bounds.width, bounds.height);
            self->invokeCompletion(decoded.ok() ? std::optional(decoded.image) : std::nullopt);
        },
        [strongSelf](std::optional<double> fraction) {
            // An unknown length has no fraction to show yet.
            if (!fraction) return;
            if (auto progress = strongSelf->callbacks_.progress()) progress(*fraction);
        },
        [weakSelf](const Error& error) {
            QVLOG_DEBUG("Download image failed with error: " + DescriptionText::error(error));
            if (auto self = weakSelf.lock()) self->invokeFailure(error);
        },
        publicAddressesOnly_, ImageFetchRules::MAX_IMAGE_BYTES);
}

void DownloadImageOperation::clearOperationOnCancel() {
    callbacks_.clear();
}

void DownloadImageOperation::invokeCompletion(std::optional<platform::ui::Image> image) {
    deliver([image = std::move(image)](const Completion& completion, const Failure&) {
        if (completion) completion(image);
    });
}

void DownloadImageOperation::invokeFailure(const Error& error) {
    deliver([error](const Completion&, const Failure& failure) {
        if (failure) failure(error);
    });
}

void DownloadImageOperation::deliver(std::function<void(const Completion&, const Failure&)> outcome) {
    // The callbacks are taken at delivery, not when the transfer ends, so a cancel in between
    // still silences the outcome.
    finishOnMain([this, outcome = std::move(outcome)] {
        const auto taken = callbacks_.take();
        outcome(taken.completion, taken.failure);
    });
}

}  // namespace orvanta
