/*
 * Carries the result of background file work to the main queue and settles it there once. The
 * posted block checks for cancellation first, then makes the row, then takes the callbacks and
 * calls one of them, and finishes the operation last. A refusal skips all this and goes straight
 * to the failure.
 */
#include "files/photos/StoredFileOperation.h"

#include "files/photos/PhotoError.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"

namespace orvanta {

using platform::foundation::Error;

StoredFileOperation::StoredFileOperation(std::string errorDomain, FileReady fileReadyCompletion, Failure failure)
    : errorDomain_(std::move(errorDomain)),
      callbacks_(std::move(fileReadyCompletion), std::move(failure)) {}

void StoredFileOperation::clearOperationOnCancel() {
    callbacks_.clear();
}

bool StoredFileOperation::stopIfCancelled(const PreparedFile& prepared) {
    if (!isCancelled()) return false;
    prepared.removeWrittenFiles();
    finishOperation();
    return true;
}

void StoredFileOperation::report(const std::shared_ptr<PreparedFile>& prepared, QVFileEntity::FileState state,
                                 std::optional<Error> error) {
    // The block holds a strong reference, so the operation lives until it has reported; it must
    // therefore be owned by a shared_ptr.
    auto self = std::static_pointer_cast<StoredFileOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([self, prepared, state, error = std::move(error)]() mutable {
        // Cancelled (as by a reset) while the work ran: nothing of it stays.
        if (self->stopIfCancelled(*prepared)) return;
        auto file = prepared->makeStoredFile(state);
        // Without a row and without an earlier error the outcome becomes code 4006; an earlier
        // error is kept, as it tells more.
        if (!file && !error) {
            const auto generate = info(PhotoError::GenerateError);
            error = Utils::createError(self->errorDomain_, generate.code, std::string(generate.message));
        }
        const auto [completion, failure] = self->callbacks_.take();
        if (error) {
            if (failure) failure(*error);
        } else if (completion) {
            completion(file);
        }
        self->finishOperation();
    });
}

void StoredFileOperation::reportRefusal(const Error& error) {
    auto failure = callbacks_.take().failure;
    if (failure) failure(error);
}

}  // namespace orvanta
