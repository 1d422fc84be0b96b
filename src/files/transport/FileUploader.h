#pragma once

#include "files/transport/GlobalTransportManager.h"
#include "files/transport/TransferRegistry.h"
#include "session/http/HTTPMethod.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::net {
struct HttpResponse;
}

namespace orvanta {

// The upload side of GlobalTransportManager: sends a file as a request's body and reports the
// server's answer to the callbacks registered under the URL.
class FileUploader {
public:
    using Completion = GlobalTransportManager::Completion;
    using Progress = GlobalTransportManager::Progress;
    using Failure = GlobalTransportManager::Failure;

    void uploadFile(const std::string& destinationUrlString, const std::filesystem::path& filePathURL,
                    HTTPMethod httpMethod, Completion uploadCompletion, Progress uploadProgress,
                    Failure uploadFailure);

    std::size_t uploadsInfoCount() const { return uploadsInfo_.count(); }

private:
    void didSendBodyData(const std::string& key, std::uint64_t transfer, std::int64_t bytesSent,
                         std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend);
    void didReceiveResponse(const std::string& key, std::uint64_t transfer, const platform::net::HttpResponse& response);

    TransferRegistry<GlobalTransportManager::UploadInfo> uploadsInfo_;
};

}  // namespace orvanta
