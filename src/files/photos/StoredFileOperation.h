#pragma once

#include "files/photos/PreparedFile.h"
#include "foundation/operations/OperationCallbacks.h"
#include "foundation/operations/QVOperation.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Base of the operations that make a new stored file: the callback pair, dropped on cancel,
// and the one report on the main queue. A cancelled operation stops at the next step it checks
// and removes the files it wrote; it makes no stored row and reports to nobody.
class StoredFileOperation : public QVOperation {
public:
    using FileReady = std::function<void(const std::shared_ptr<QVFileEntity>&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    void clearOperationOnCancel() override;

protected:
    StoredFileOperation(std::string errorDomain, FileReady fileReadyCompletion, Failure failure);

    // True (and the operation finished, its files removed) when it was cancelled.
    bool stopIfCancelled(const PreparedFile& prepared);
    // Posts the outcome: the stored file is made in state, saved, then handed to the
    // completion (no error) or the error to the failure; then the operation finishes.
    void report(const std::shared_ptr<PreparedFile>& prepared, QVFileEntity::FileState state,
                std::optional<platform::foundation::Error> error);
    // Calls the failure at once, on the calling thread, without finishing (a refusal before the
    // operation is queued); nothing is reported after it.
    void reportRefusal(const platform::foundation::Error& error);

    const std::string errorDomain_;

private:
    OperationCallbacks<FileReady, Failure> callbacks_;
};

}  // namespace orvanta
