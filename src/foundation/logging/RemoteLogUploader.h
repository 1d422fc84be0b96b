#pragma once

#include "foundation/logging/LogLevel.h"
#include "foundation/logging/Quillary.h"
#include "foundation/logging/RemoteLogOutlet.h"
#include "foundation/logging/RemoteLogServices.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

// The log manager's remote outlet: keeps the newest events of level INFO and above (at most
// 49 between records) and, when an ERROR arrives, hands them with it to one SendLogsOperation.
// No upload is made once more than FAILURE_MAX_ATTEMPTS uploads have failed (one refused as
// cancelled before it left does not count); while
// maxPendingEventsRequests uploads are queued, the buffer is dropped instead.
class RemoteLogUploader : public RemoteLogOutlet, public std::enable_shared_from_this<RemoteLogUploader> {
public:
    static constexpr std::size_t maxRecentEvents = 50;
    static constexpr std::size_t maxPendingEventsRequests = 10;
    static constexpr int FAILURE_MAX_ATTEMPTS = 10;
    static constexpr LogLevel factorLogLevel = LogLevel::ERROR;
    static constexpr const char* QUILLARY_API_REQUEST_URL = "https://%@/api/quillary/log/";
    static constexpr const char* QUILLARY_SERVICE_NAME = "quillary";
    // The collector's production host, until the domain service names the brand's own.
    static constexpr const char* DefaultQuillaryDomain = "quillary.tidewell.com";

    explicit RemoteLogUploader(std::shared_ptr<RemoteLogServices> services,
                               std::string quillaryDomain = DefaultQuillaryDomain);
    ~RemoteLogUploader() override;

    void append(const std::string& timestamp, LogLevel level, const std::string& line,
                const std::string& message) override;
    void start(const std::string& brandID, const std::optional<std::string>& subContext) override;
    void cancelUploads() override;

    std::string quillaryDomain() const;
    int failureCounter() const { return failureCounter_.load(); }
    std::size_t bufferedEventCount() const;
    std::shared_ptr<platform::operation::OperationQueue> sendLogsOperationQueue() const { return queue_; }

private:
    void handleLogsSending(LogLevel level);
    void deleteOldestLog();
    void getQuillaryDomain(const std::string& brandID);

    const std::shared_ptr<RemoteLogServices> services_;
    const std::shared_ptr<platform::operation::OperationQueue> queue_;
    std::atomic<int> failureCounter_{0};

    mutable std::mutex mutex_;  // guards the members below
    std::string quillaryDomain_;
    std::string brandID_;
    std::optional<std::string> subContext_;
    std::vector<Quillary> logsEvent_;
};

}  // namespace orvanta
