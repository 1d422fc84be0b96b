#pragma once

#include "foundation/operations/OperationCallbacks.h"
#include "foundation/operations/QVOperation.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// Downloads one image URL into a file at a given path (replacing what is there, stored as the
// server sent it) and hands the decoded image to completion on the main queue; none when the
// file is no image within the decoding limits. A failed transfer, an answer outside 2xx
// included, goes to failure on the main queue. Progress comes on the transfer's queue.
class DownloadImageOperation final : public QVOperation {
public:
    using Completion = std::function<void(const std::optional<platform::ui::Image>&)>;
    using Progress = std::function<void(double)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    DownloadImageOperation(std::string imageURL, std::string imageDownloadPath, Completion completion,
                           Progress progress, Failure failure);

    void start() override;
    void clearOperationOnCancel() override;

    const std::string imageURL;
    const std::string imagePathOnDisk;

private:
    void invokeCompletion(std::optional<platform::ui::Image> image);
    void invokeFailure(const platform::foundation::Error& error);
    // On the main queue: the outcome with the callbacks still set (then dropped), then the finish.
    void deliver(std::function<void(const Completion&, const Failure&)> outcome);

    OperationCallbacks<Completion, Failure, Progress> callbacks_;
    // Taken from the fetch rules where the operation is made, on the main queue.
    const bool publicAddressesOnly_;
};

}  // namespace orvanta
