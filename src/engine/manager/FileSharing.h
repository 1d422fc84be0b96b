#pragma once

#include "engine/handler/EngineTypes.h"
#include "persistence/values/UploadInfo.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class BaseConversationManager;
class CallbackForwarder;
class QVFileEntity;
class QVMessageEntity;
class RequestStovraURL;
class SendEntry;

// The photo sharing of the conversation manager: a picked photo is a photo message from its
// Send, then goes through preparation, an upload address from the back end, the upload to the
// object store and the publish of the message; a received photo's full image comes from a download address, the
// download and a decode off the main queue. Each send and each download runs inside one
// background task, ended on the paths that finish it. Main queue only.
class FileSharing : public EngineTypes {
public:
    using ImageCompletion = std::function<void(const platform::ui::Image&)>;
    using URLCompletion = std::function<void(const RequestStovraURL&)>;
    using File = std::shared_ptr<QVFileEntity>;

    static constexpr const char* ErrorDomain = "ZEMManager";
    static constexpr long InvalidUploadURLResponse = 4003;
    static constexpr long MissingFile = 4004;
    static constexpr long CorruptedFile = 4007;
    static constexpr long UndecodablePhoto = 5020;
    static constexpr long MissingRelativeFilePath = 5021;

    FileSharing(BaseConversationManager& factory, CallbackForwarder& callbacks, SendEntry& send)
        : factory_(factory), callbacks_(callbacks), send_(send) {}

    // A photo the user picked, with its caption, sent to the conversation.
    void uploadFileFromImageInfo(const UploadInfo::ImageInfo& imageInfo, const std::string& caption,
                                 const Conversation& conversation, Completion completion, Failure failure);
    // A photo of the brand the library cannot use (no row is left of it): logged, and the host
    // hears it as it hears a text given up, MessagingError 9990 named by its brand (and by the
    // event id of the row its Send made, when it had one), saying it was a photo.
    static void reportPhotoNotSent(const std::string& brandID, const Error& cause,
                                   const std::optional<std::string>& eventID = std::nullopt);
    // A photo message whose file exists uploaded again and sent.
    void uploadFileFromDisk(const Message& message, const Conversation& conversation, Completion completion,
                            Failure failure);
    // The full photo of a received photo message, downloaded and decoded.
    void downloadFile(const Conversation& conversation, const File& file, ImageCompletion completion,
                      Failure failure);

    void requestUploadURL(const Conversation& conversation, double fileSize, const std::string& fileExtention,
                          URLCompletion completion, Failure failure);
    void requestDownloadURL(const Conversation& conversation, const File& file, URLCompletion completion,
                            Failure failure);

private:
    // The background task's identifier, shared with its expiration handler (0 until begun).
    using TaskCell = std::shared_ptr<long>;

    // The photo's row is still on its way: neither given up nor forgotten (by a reset).
    static bool onItsWay(const QVMessageEntity& message);
    static TaskCell beginBackgroundTask(const std::string& name);
    static void endBackgroundTask(long identifier);

    void prepareFileForUpload(long backgroundUploadTask, const UploadInfo& uploadInfo,
                              std::function<void(const File&)> completion, Failure failure);
    void handleFileForUpload(long backgroundUploadTask, const File& file, const Conversation& conversation,
                             Completion completion, Failure failure);
    void handleResponseForUploadURLRequest(long backgroundUploadTask, const File& file,
                                           const Conversation& conversation, const RequestStovraURL& responseBody,
                                           Completion completion, Failure failure);
    void publishFileMessageEvent(long backgroundUploadTask, const Message& message, const Conversation& conversation,
                                 Completion completion, Failure failure);

    BaseConversationManager& factory_;
    CallbackForwarder& callbacks_;
    SendEntry& send_;
};

}  // namespace orvanta
