#pragma once

#include "platform/foundation/Error.h"
#include "protocol/GeneralResponseEvent.h"

#include <functional>
#include <memory>
#include <string>

namespace orvanta {

class QVFileEntity;

// The file store the engine calls for photos. Photo files are not kept on this build: every
// operation ends in failure, later on the main queue, with FILE_SERVICE_UNAVAILABLE.
class QVFileManager {
public:
    using FileReady = std::function<void(const std::shared_ptr<QVFileEntity>&)>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    static constexpr long FILE_SERVICE_UNAVAILABLE = 503;
    static constexpr const char* FILE_SERVICE_UNAVAILABLE_MESSAGE = "File service is not available";

    static QVFileManager& instance();

    // Would make the stored file of a received file message.
    void prepareFileFromFileMessage(const std::string& brandID,
                                    const std::shared_ptr<GeneralResponse::Event::FileMessage>& fileMessage,
                                    FileReady fileReadyCompletion, Failure failure);
    // Would give "data:image/jpeg;base64," and the file's thumbnail.
    void getBase64ThumbnailString(const std::shared_ptr<QVFileEntity>& file,
                                  std::function<void(const std::string&)> completion, Failure failure);

    static platform::foundation::Error unavailableError();

private:
    QVFileManager() = default;
};

}  // namespace orvanta
