#pragma once

#include "files/photos/StoredFileOperation.h"
#include "protocol/GeneralResponseEvent.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A received file message becomes a new stored file in state "NO_FILE": the Base64 preview it
// carries is written unchanged as the file's thumbnail, and the paths of the photo to come and
// of its object-store copy are recorded. The photo itself is downloaded later, on demand.
class FileMessagePreviewOperation final : public StoredFileOperation {
public:
    static constexpr const char* ERROR_DOMAIN = "FileMessagePreviewOperation";
    static constexpr long MissingDataErrorCode = 5005;
    static constexpr long ContainersErrorCode = 5007;
    static constexpr const char* IMAGE_BASE64_PREFIX_REGEX_PATTERN = "data:.*;base64,";

    // A message without preview, file type or relative path is refused here: failure gets 5005
    // later on the main queue, and the operation, when started, only finishes.
    FileMessagePreviewOperation(std::string brandID, const GeneralResponse::Event::FileMessage& fileMessage,
                                FileReady fileReadyCompletion, Failure failure);

    void start() override;

    // The preview's bytes: every data-URL prefix removed, characters outside the Base64
    // alphabet ignored; nothing when the rest does not decode.
    static std::optional<std::string> decodePreview(const std::string& base64Preview);

    const std::string brandID;
    std::optional<std::string> base64Preview;
    std::optional<std::string> fileType;
    std::optional<std::string> stovraRelativePath;

private:
    void invokeCompletion(const std::shared_ptr<PreparedFile>& file);
    void invokeFailure(const std::shared_ptr<PreparedFile>& file, const platform::foundation::Error& error);
};

}  // namespace orvanta
