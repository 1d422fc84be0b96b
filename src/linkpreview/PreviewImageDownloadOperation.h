#pragma once

#include "foundation/operations/OperationCallbacks.h"
#include "foundation/operations/QVOperation.h"
#include "linkpreview/LinkPreviewFetchRules.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// Downloads a preview image under the fetch rules of link previews (public addresses only,
// size cap) into a file, replacing what is there, and hands the decoded image to completion
// on the main queue (none when the file is no image, which is then not kept). A failed
// download goes to failure on the main queue. A cancelled operation reports nothing.
class PreviewImageDownloadOperation final : public QVOperation {
public:
    using Completion = std::function<void(const std::optional<platform::ui::Image>&)>;
    using Progress = std::function<void(double)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    static constexpr long DOWNLOAD_FAILED_CODE = 5602;

    PreviewImageDownloadOperation(std::string imageURL, std::filesystem::path imageDownloadPath,
                                  Completion completion, Progress progress, Failure failure);

    void start() override;
    void clearOperationOnCancel() override;

    const std::string imageURL;
    const std::filesystem::path imagePathOnDisk;

private:
    void deliver(std::function<void(const Completion&, const Failure&)> outcome);

    const LinkPreviewFetchRules rules_;
    OperationCallbacks<Completion, Failure, Progress> callbacks_;
};

}  // namespace orvanta
