#include "linkpreview/PreviewImageDownloadOperation.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "linkpreview/PageFetcher.h"
#include "linkpreview/PreviewURL.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/ImageCodec.h"

#include <span>
#include <system_error>

namespace orvanta {

using platform::foundation::Error;

PreviewImageDownloadOperation::PreviewImageDownloadOperation(std::string imageURL,
                                                             std::filesystem::path imageDownloadPath,
                                                             Completion completion, Progress progress, Failure failure)
    : imageURL(std::move(imageURL)),
      imagePathOnDisk(std::move(imageDownloadPath)),
      rules_(LinkPreviewFetchRules::shared()),
      completion_(std::move(completion)),
      progress_(std::move(progress)),
      failure_(std::move(failure)) {}

void PreviewImageDownloadOperation::start() {
    QVOperation::start();
    if (isCancelled()) {
        finishOperation();
        return;
    }
    QVLOG_DEBUG("Downloading image from url: " + PreviewURL::forLog(imageURL) +
                ", to path on disk: " + imagePathOnDisk.string());
    std::weak_ptr<PreviewImageDownloadOperation> weakSelf =
        std::static_pointer_cast<PreviewImageDownloadOperation>(shared_from_this());
    auto fetched = PageFetcher::fetch(imageURL, PageFetcher::Purpose::image, rules_, [weakSelf] {
        auto self = weakSelf.lock();
        return !self || self->isCancelled();
    });
    if (!fetched.body) {
        QVLOG_DEBUG("Download image failed with error: " + fetched.failure);
        const auto error = Utils::createError("PreviewImageDownloadOperation", DOWNLOAD_FAILED_CODE,
                                              "LinkPreview image download failed: " + fetched.failure);
        deliver([error](const Completion&, const Failure& failure) {
            if (failure) failure(error);
        });
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(imagePathOnDisk.parent_path(), ignored);
    if (auto written = platform::foundation::AtomicFile::write(imagePathOnDisk, *fetched.body)) {
        QVLOG_DEBUG("Download image failed with error: " + written->localizedDescription());
        deliver([error = *written](const Completion&, const Failure& failure) {
            if (failure) failure(error);
        });
        return;
    }
    QVLOG_DEBUG("Download image completed!, imageURL: " + PreviewURL::forLog(imageURL) +
                ", path on disk: " + imagePathOnDisk.string());
    {
        std::lock_guard lock(mutex_);
        if (progress_) progress_(1.0);
    }
    const auto& bytes = *fetched.body;
    auto decoded = platform::media::ImageCodec::decode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::optional<platform::ui::Image> image;
    if (decoded.ok()) image = std::move(decoded.image);
    deliver([image = std::move(image)](const Completion& completion, const Failure&) {
        if (completion) completion(image);
    });
}

void PreviewImageDownloadOperation::clearOperationOnCancel() {
    std::lock_guard lock(mutex_);
    completion_ = nullptr;
    failure_ = nullptr;
    progress_ = nullptr;
}

void PreviewImageDownloadOperation::deliver(std::function<void(const Completion&, const Failure&)> outcome) {
    auto self = std::static_pointer_cast<PreviewImageDownloadOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([self, outcome = std::move(outcome)] {
        Completion completion;
        Failure failure;
        {
            std::lock_guard lock(self->mutex_);
            completion = std::move(self->completion_);
            failure = std::move(self->failure_);
            self->completion_ = nullptr;
            self->failure_ = nullptr;
            self->progress_ = nullptr;
        }
        outcome(completion, failure);
        self->finishOperation();
    });
}

}  // namespace orvanta
