/*
 * Sends a file as the body of an HTTP request and turns the server's answer into one of the
 * caller's callbacks. A missing file or a bad URL is refused before anything is registered.
 * Otherwise the callbacks go into the registry, the task starts, and its progress and response
 * find them again by URL and transfer number. The status code decides between completion and
 * failure, and a transfer without a response ends with an error.
 */
#include "files/transport/FileUploader.h"

#include "files/transport/HTTPStatusText.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"
#include "session/support/DescriptionText.h"
#include "session/support/URLString.h"

#include <system_error>

namespace orvanta {

using platform::foundation::Error;

namespace {

std::string fileURLText(const std::filesystem::path& path) {
    std::error_code ignored;
    // On failure absolute gives an empty path, and the path is then shown as it was passed in.
    const auto absolute = std::filesystem::absolute(path, ignored);
    return "file://" + (absolute.empty() ? path : absolute).string();
}

// Used both in the log and in the error message, so the URL goes through urlForLog rather than in
// as it is.
std::string responseDescription(const std::string& key, const platform::net::HttpResponse& response) {
    return "{ URL: " + DescriptionText::urlForLog(key) + " } { Status Code: " +
           std::to_string(response.statusCode) + " }";
}

}  // namespace

void FileUploader::uploadFile(const std::string& destinationUrlString, const std::filesystem::path& filePathURL,
                              HTTPMethod httpMethod, Completion uploadCompletion, Progress uploadProgress,
                              Failure uploadFailure) {
    std::error_code statusError;
    // This overload returns false instead of throwing when the path cannot be examined, so such a
    // file is refused as missing. Links are followed: one without a target is missing too.
    if (!std::filesystem::exists(filePathURL, statusError)) {
        const std::string message = "File doesn't exist at path: " + fileURLText(filePathURL);
        QVLOG_INFO(message);
        if (uploadFailure) {
            // Refusals call the failure on the calling thread, before uploadFile returns.
            uploadFailure(Utils::createError(GlobalTransportManager::ErrorDomain, GlobalTransportManager::FileErrorCode,
                                             message));
        }
        return;
    }
    if (!URLString::isValid(destinationUrlString)) {
        auto error = Utils::createError(
            GlobalTransportManager::ErrorDomain, GlobalTransportManager::InvalidURLErrorCode,
            "File to create NSURL from string: " + DescriptionText::urlForLog(destinationUrlString));
        QVLOG_INFO(error.localizedDescription());
        if (uploadFailure) uploadFailure(error);
        return;
    }
    const std::string key = destinationUrlString;
    QVLOG_DEBUG("Uploading file to url: " + DescriptionText::urlForLog(key) + ", filePath: " +
                fileURLText(filePathURL) + ", httpMethod:" + std::string(rawValue(httpMethod)));

    // The callbacks are moved into the registry before the task starts, so the parameters must not
    // be used below this point. The number keeps two uploads to one URL apart.
    const std::uint64_t transfer =
        uploadsInfo_.add(key, std::make_shared<GlobalTransportManager::UploadInfo>(
                                  std::move(uploadCompletion), std::move(uploadProgress), std::move(uploadFailure)));

    platform::net::HttpRequest request;
    request.url = key;
    request.method = std::string(rawValue(httpMethod));
    // Callbacks of one transfer in order; transfers side by side.
    auto queue = platform::dispatch::Queue::serial("uploadOperationsQueue");
    // The handlers hold a plain this pointer, so the uploader has to outlive its transfers.
    auto task = platform::net::HttpClient::shared().uploadTask(
        std::move(request), filePathURL,
        [this, key, transfer](std::optional<platform::net::HttpResponse> response, std::optional<Error> error) {
            // Any response without an error counts as an answer here, whatever its status;
            // didReceiveResponse judges the status.
            if (response && !error) {
                didReceiveResponse(key, transfer, *response);
                uploadsInfo_.didCompleteWithError(key, transfer, std::nullopt);
            } else {
                // When the client gives neither a response nor an error, "No response" stands in,
                // so the transfer never ends here without a reason.
                uploadsInfo_.didCompleteWithError(
                    key, transfer,
                    error.value_or(Utils::createError(GlobalTransportManager::ErrorDomain,
                                                      GlobalTransportManager::InvalidURLErrorCode, "No response")));
            }
        },
        queue);
    auto lastSent = std::make_shared<std::int64_t>(0);
    task->setProgressHandler([this, key, transfer, lastSent](std::int64_t done, std::int64_t expected) {
        if (done <= 0 || done == *lastSent) return;
        // Turns running totals into steps: 500 and then 800 bytes sent give 500 and 300. Zero and
        // repeated totals were dropped above.
        const std::int64_t step = done - *lastSent;
        *lastSent = done;
        didSendBodyData(key, transfer, step, done, expected);
    });
    task->resume();
}

void FileUploader::didSendBodyData(const std::string& key, std::uint64_t transfer, std::int64_t bytesSent,
                                   std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    // Looked up for each report, as the entry may have gone since the last one.
    auto info = uploadsInfo_.find(key, transfer);
    if (!info || !info->progress) return;
    // Without a known size there is no fraction to report.
    if (totalBytesExpectedToSend <= 0) return;
    // Both totals are cast first, since whole-number division would give 0 until the end; 300 of
    // 1200 gives 0.25.
    const double progress = static_cast<double>(totalBytesSent) / static_cast<double>(totalBytesExpectedToSend);
    QVLOG_DEBUG("Upload task didSendBodyData: bytesSent: " + std::to_string(bytesSent) +
                ", totalBytesSent: " + std::to_string(totalBytesSent) +
                ", totalBytesExpectedToSend:" + std::to_string(totalBytesExpectedToSend) +
                ", progress: " + DescriptionText::number(progress));
    info->progress(progress);
}

void FileUploader::didReceiveResponse(const std::string& key, std::uint64_t transfer,
                                      const platform::net::HttpResponse& response) {
    const std::string description = responseDescription(key, response);
    QVLOG_INFO("Upload task didReceiveResponse: response: " + description);
    const long status = response.statusCode;
    // Codes from 400 up are failures, and everything below goes to the completion: 204 completes,
    // 404 fails.
    if (status > 399) {
        const std::string statusText = HTTPStatusText::localizedString(status);
        QVLOG_INFO("Upload task response ERROR with code: " + std::to_string(status) + ", error: " + statusText);
        // The status doubles as the error code, so the failure can tell a 403 from a 500 without
        // reading the message.
        auto error = Utils::createError(GlobalTransportManager::ErrorDomain, status,
                                        "Failed uploading to STOVRA with code: " + std::to_string(status) +
                                            ", error: " + statusText +
                                            ", url: " + DescriptionText::urlForLog(key) +
                                            ", response: " + description);
        QVLOG_INFO(error.localizedDescription());
        // take may return null, and the caller may have passed no failure; then the log is the
        // only trace.
        if (auto info = uploadsInfo_.take(key, transfer); info && info->failure) info->failure(error);
        return;
    }
    QVLOG_INFO("Upload task response OK with code: " + std::to_string(status));
    if (auto info = uploadsInfo_.take(key, transfer); info && info->completion) info->completion();
}

}  // namespace orvanta
