/*
 * Supplies the download half of an object store transfer: the states and log texts for this
 * direction, and the GET itself. The base class runs the sequence and calls startTransfer once it
 * has a host and a valid URL; the transport's callbacks then go back into the base, which settles
 * the file.
 */
#include "files/objectstore/DownloadFileOperation.h"

#include "files/transport/GlobalTransportManager.h"
#include "foundation/logging/LogsManager.h"

namespace orvanta {

using platform::foundation::Error;

DownloadFileOperation::DownloadFileOperation(std::shared_ptr<QVFileEntity> file, std::string relativePath,
                                             std::string tempURLSig, std::string tempURLExpiry,
                                             FileCompletion fileDownloadCompletion, Failure fileDownloadFailure)
    : ObjectStoreOperation(Direction{TypeName, QVFileEntity::FileState::Downloading,
                                     QVFileEntity::FileState::DownloadError, "Started Downloading file with size: ",
                                     "Download file completed!, filepath: ", "Download file progressed: ",
                                     "Download file failed with error: "},
                           std::move(file), std::move(relativePath), std::move(tempURLSig), std::move(tempURLExpiry),
                           std::move(fileDownloadCompletion), std::move(fileDownloadFailure)) {}

void DownloadFileOperation::startTransfer(const std::string& url, const std::filesystem::path& fullPath) {
    // All three callbacks hold the operation strongly, so it lives until the transport lets go of
    // them, even if its creator has dropped it.
    auto self = std::static_pointer_cast<DownloadFileOperation>(shared_from_this());
    // The two false flags leave an existing file in place and store the bytes unencrypted.
    GlobalTransportManager::instance().downloadFile(
        url, fullPath.string(), false, false, platform::net::CachePolicy::UseProtocolCachePolicy,
        [self, fullPath] { self->transferCompleted(fullPath.string()); },
        [self](std::optional<double> fraction) { self->transferProgressed(fraction); },
        [self](const Error& error) { self->transferFailed(error); });
}

void DownloadFileOperation::logFailed() { QVLOG_TRACE("DownloadFileOperation failed"); }

}  // namespace orvanta
