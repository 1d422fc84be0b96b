#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace orvanta {

// The error codes of the file store, in the domain "QVFileManager", text under "Message".
enum class QVFileManagerErrors : long {
    PhotoFilePathInvalid = 1000,
    PhotoImageCreationFailed = 1001,
    ThumbnailPathIsInvalid = 1002,
    ThumnailImageCreationFailed = 1003,
    Base64DecodingFailed = 1004,
    // An upload refused for its file type (none, or not one of the allowed ones).
    InvalidFileType = 1005,
};

inline constexpr const char* QV_FILE_MANAGER_ERROR_DOMAIN = "QVFileManager";

platform::foundation::Error makeFileManagerError(QVFileManagerErrors code, std::optional<std::string> message);

}  // namespace orvanta
