/*
 * Wraps a file store code and its optional text into the platform's error under one domain.
 */
#include "files/QVFileManagerErrors.h"

#include "foundation/utilities/Utils.h"

namespace orvanta {

platform::foundation::Error makeFileManagerError(QVFileManagerErrors code, std::optional<std::string> message) {
    return Utils::createError(QV_FILE_MANAGER_ERROR_DOMAIN, static_cast<long>(code), std::move(message));
}

}  // namespace orvanta
