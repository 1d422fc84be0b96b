#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>

namespace orvanta {

class QVFileEntity;

// What the conversation store asks of the file store and of the link-preview store when it
// removes conversations: the photo and thumbnail of a file record, and the folder of stored
// link-preview images. The file manager and the link-preview manager install themselves; until
// then file data is left alone and the preview folder is removed by the built-in cleaner.
class ConversationDiskCleaner {
public:
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    virtual ~ConversationDiskCleaner() = default;

    // Synchronously removes the file's photo and thumbnail; failures are only logged. The
    // record itself is left alone.
    virtual void deleteFileFromDisk(const std::shared_ptr<QVFileEntity>& file) = 0;
    // Queues the removal of the whole preview-image folder and returns at once; failure runs
    // with the error, then completion runs in every case.
    virtual void deleteAllPreviewImagesFromDisk(Completion completion, Failure failure) = 0;

    // Null restores the built-in cleaner.
    static void install(std::shared_ptr<ConversationDiskCleaner> cleaner);
    static std::shared_ptr<ConversationDiskCleaner> current();
};

}  // namespace orvanta
