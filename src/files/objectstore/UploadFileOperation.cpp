/*
 * Supplies the upload's half of the shared transfer flow: its states and log texts, the check that
 * the photo exists, and the PUT itself. The base class calls checkLocalPath before the host lookup
 * and startTransfer once there is an address. The transfer's three callbacks lead straight back
 * into the base, which settles the file's state and the caller's outcome.
 */
#include "files/objectstore/UploadFileOperation.h"

#include "files/transport/GlobalTransportManager.h"
#include "foundation/logging/LogsManager.h"

#include <system_error>

namespace orvanta {

using platform::foundation::Error;

// Direction is filled by position: error domain, transferring state, failed state, then the
// started, completed, progressed and failed texts. Swapping two entries of the same type would
// still compile.
UploadFileOperation::UploadFileOperation(std::shared_ptr<QVFileEntity> file, std::string relativePath,
                                         std::string tempURLSig, std::string tempURLExpiry,
                                         FileCompletion fileUploadCompletion, Failure fileUploadFailure)
    : ObjectStoreOperation(Direction{TypeName, QVFileEntity::FileState::Uploading, QVFileEntity::FileState::UploadError,
                                     "Started Uploading file with size: ", "Upload file completed!, filepath: file://",
                                     "Upload file progressed: ", "Upload file failed with error: "},
                           std::move(file), std::move(relativePath), std::move(tempURLSig), std::move(tempURLExpiry),
                           std::move(fileUploadCompletion), std::move(fileUploadFailure)) {}

std::optional<Error> UploadFileOperation::checkLocalPath(const std::filesystem::path& fullPath) {
    std::error_code ignored;
    // The error_code overload does not throw; a failed lookup gives false and is reported like a
    // missing photo.
    if (std::filesystem::exists(fullPath, ignored)) return std::nullopt;
    return makeError(FullFileErrorCode, "Failed to get full file at path: " + fullPath.string());
}

void UploadFileOperation::startTransfer(const std::string& url, const std::filesystem::path& fullPath) {
    // The transfer's callbacks hold the operation until the transfer ends.
    auto self = std::static_pointer_cast<UploadFileOperation>(shared_from_this());
    // fullPath is captured by copy, as the reference need not outlive this call.
    GlobalTransportManager::instance().uploadFile(
        url, fullPath, HTTPMethod::PUT, [self, fullPath] { self->transferCompleted(fullPath.string()); },
        [self](std::optional<double> fraction) { self->transferProgressed(fraction); },
        [self](const Error& error) { self->transferFailed(error); });
}

void UploadFileOperation::logFailed() { QVLOG_DEBUG("UploadFileOperation failed"); }

void UploadFileOperation::logCompleted() { QVLOG_DEBUG("UploadFileOperation completed"); }

}  // namespace orvanta
