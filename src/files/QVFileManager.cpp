#include "files/QVFileManager.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"

namespace orvanta {

QVFileManager& QVFileManager::instance() {
    static QVFileManager manager;
    return manager;
}

platform::foundation::Error QVFileManager::unavailableError() {
    return Utils::createError("QVFileManager", FILE_SERVICE_UNAVAILABLE, FILE_SERVICE_UNAVAILABLE_MESSAGE);
}

void QVFileManager::prepareFileFromFileMessage(const std::string& brandID,
                                               const std::shared_ptr<GeneralResponse::Event::FileMessage>&,
                                               FileReady, Failure failure) {
    QVLOG_DEBUG("prepareFileFromFileMessage: file service not available, brandID: " + brandID);
    if (!failure) return;
    platform::dispatch::Queue::main().async([failure = std::move(failure)] { failure(unavailableError()); });
}

void QVFileManager::getBase64ThumbnailString(const std::shared_ptr<QVFileEntity>&,
                                             std::function<void(const std::string&)>, Failure failure) {
    QVLOG_DEBUG("getBase64ThumbnailString: file service not available");
    if (!failure) return;
    platform::dispatch::Queue::main().async([failure = std::move(failure)] { failure(unavailableError()); });
}

}  // namespace orvanta
