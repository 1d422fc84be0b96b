#include "files/images/DownloadImageOperation.h"

#include "files/transport/GlobalTransportManager.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/ImageCodec.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

using platform::foundation::Error;

DownloadImageOperation::DownloadImageOperation(std::string imageURL, std::string imageDownloadPath,
                                               Completion completion, Progress progress, Failure failure)
    : imageURL(std::move(imageURL)),
      imagePathOnDisk(std::move(imageDownloadPath)),
      completion_(std::move(completion)),
      progress_(std::move(progress)),
      failure_(std::move(failure)) {}

void DownloadImageOperation::start() {
    QVOperation::start();
    if (isCancelled()) {
        finishOperation();
        return;
    }
    const std::string url = DescriptionText::urlWithoutQuery(imageURL);
    QVLOG_DEBUG("Downloading image from url: " + url + ", to path on disk: " + imagePathOnDisk);
    std::weak_ptr<DownloadImageOperation> weakSelf = std::static_pointer_cast<DownloadImageOperation>(shared_from_this());
    auto strongSelf = weakSelf.lock();
    GlobalTransportManager::instance().downloadFile(
        imageURL, imagePathOnDisk, true, false, platform::net::CachePolicy::UseProtocolCachePolicy,
        [weakSelf, url] {
            auto self = weakSelf.lock();
            if (!self) return;
            QVLOG_DEBUG("Download image completed!, imageURL: " + url + ", path on disk: " + self->imagePathOnDisk);
            auto decoded = platform::media::ImageCodec::decodeFile(self->imagePathOnDisk);
            self->invokeCompletion(decoded.ok() ? std::optional(decoded.image) : std::nullopt);
        },
        [strongSelf](double fraction) {
            Progress progress;
            {
                std::lock_guard lock(strongSelf->mutex_);
                progress = strongSelf->progress_;
            }
            if (progress) progress(fraction);
        },
        [weakSelf](const Error& error) {
            QVLOG_DEBUG("Download image failed with error: " + DescriptionText::error(error));
            if (auto self = weakSelf.lock()) self->invokeFailure(error);
        });
}

void DownloadImageOperation::clearOperationOnCancel() {
    std::lock_guard lock(mutex_);
    completion_ = nullptr;
    failure_ = nullptr;
    progress_ = nullptr;
}

void DownloadImageOperation::invokeCompletion(std::optional<platform::ui::Image> image) {
    auto self = std::static_pointer_cast<DownloadImageOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([self, image = std::move(image)] {
        Completion completion;
        {
            std::lock_guard lock(self->mutex_);
            completion = std::move(self->completion_);
            self->completion_ = nullptr;
            self->failure_ = nullptr;
        }
        if (completion) completion(image);
        self->finishOperation();
    });
}

void DownloadImageOperation::invokeFailure(const Error& error) {
    auto self = std::static_pointer_cast<DownloadImageOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([self, error] {
        Failure failure;
        {
            std::lock_guard lock(self->mutex_);
            failure = std::move(self->failure_);
            self->completion_ = nullptr;
            self->failure_ = nullptr;
        }
        if (failure) failure(error);
        self->finishOperation();
    });
}

}  // namespace orvanta
