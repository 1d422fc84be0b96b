#include "persistence/data/ConversationDiskCleaner.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/dispatch/Queue.h"

#include <filesystem>
#include <system_error>

namespace orvanta {

namespace {

// Until the file manager is there nothing of a file is on disk to remove; the preview folder
// is removed on a queue of its own, as the link-preview manager does.
class BuiltInDiskCleaner final : public ConversationDiskCleaner {
public:
    void deleteFileFromDisk(const std::shared_ptr<QVFileEntity>&) override {}

    void deleteAllPreviewImagesFromDisk(Completion completion, Failure failure) override {
        queue().async([completion = std::move(completion), failure = std::move(failure)] {
            const auto path = LinkPreviewImagesDirectory::previewImagesDirectoryPath();
            std::error_code error;
            if (!std::filesystem::exists(path, error)) {
                QVLOG_DEBUG("deleteAllPreviewImagesFromDisk fileExists false path: " + path.string());
            } else if (std::filesystem::remove_all(path, error); error) {
                const platform::foundation::Error failed("NSCocoaErrorDomain", error.value(),
                                                         {{platform::foundation::Error::LocalizedDescriptionKey, error.message()}});
                QVLOG_WARNING("Cannot delete images preview directory at path: " + error.message());
                if (failure) failure(failed);
                return;
            }
            if (completion) completion();
        });
    }

private:
    static platform::dispatch::Queue& queue() {
        // Never destroyed: objects that go at exit may still use it.
        static platform::dispatch::Queue& queue =
            *new platform::dispatch::Queue(platform::dispatch::Queue::serial("orvanta.linkpreview.images"));
        return queue;
    }
};

std::shared_ptr<ConversationDiskCleaner>& installedCleaner() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<ConversationDiskCleaner>& cleaner = *new std::shared_ptr<ConversationDiskCleaner>();
    return cleaner;
}

}  // namespace

void ConversationDiskCleaner::install(std::shared_ptr<ConversationDiskCleaner> cleaner) {
    platform::dispatch::assertMain("ConversationDiskCleaner.install");
    installedCleaner() = std::move(cleaner);
}

std::shared_ptr<ConversationDiskCleaner> ConversationDiskCleaner::current() {
    platform::dispatch::assertMain("ConversationDiskCleaner.current");
    static const auto& builtIn = *new auto(std::make_shared<BuiltInDiskCleaner>());  // Never destroyed, as the installed one.
    return installedCleaner() ? installedCleaner() : builtIn;
}

}  // namespace orvanta
