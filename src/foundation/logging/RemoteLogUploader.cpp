/*
 * Buffers log events and sends them to the collector in batches. append adds an event and, at
 * ERROR level, moves the whole buffer into one SendLogsOperation, whose error callback raises the
 * counter that later batches check. start sets the brand and asks for a host to replace the
 * initial one. mutex_ is free during calls to services_, the queue and the console.
 */
#include "foundation/logging/RemoteLogUploader.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/SendLogsOperation.h"
#include "platform/net/UrlError.h"
#include "platform/operation/OperationQueue.h"

namespace orvanta {

namespace {

// Notes about uploads are console lines, never records: a record would feed the uploads it
// describes.
void note(const std::string& text) { LogsManager::instance().printConsoleLine(text); }

}  // namespace

RemoteLogUploader::RemoteLogUploader(std::shared_ptr<RemoteLogServices> services, std::string quillaryDomain)
    : services_(std::move(services)),
      queue_(platform::operation::OperationQueue::create("sendLogsOperationQueue")),
      quillaryDomain_(std::move(quillaryDomain)) {}

RemoteLogUploader::~RemoteLogUploader() = default;

std::string RemoteLogUploader::quillaryDomain() const {
    std::lock_guard lock(mutex_);
    return quillaryDomain_;
}

std::size_t RemoteLogUploader::bufferedEventCount() const {
    std::lock_guard lock(mutex_);
    return logsEvent_.size();
}

void RemoteLogUploader::append(const std::string& timestamp, LogLevel level, const std::string& line,
                               const std::string& message) {
    // Fetched before locking, so no outside call runs under mutex_.
    const std::string sdkVersion = services_->sdkVersion().value_or("");
    {
        std::lock_guard lock(mutex_);
        logsEvent_.emplace_back("", timestamp, std::string(description(level)), "iOSSDK", line, "", brandID_,
                                sdkVersion, message, subContext_);
    }
    handleLogsSending(level);
    std::lock_guard lock(mutex_);
    // With 49 events held, an INFO makes 50 and the oldest goes; an ERROR as the 50th sends all 50
    // instead. Equality is enough because append adds one event at a time.
    if (logsEvent_.size() == maxRecentEvents) deleteOldestLog();
}

// The caller must hold mutex_.
void RemoteLogUploader::deleteOldestLog() {
    if (!logsEvent_.empty()) logsEvent_.erase(logsEvent_.begin());
}

void RemoteLogUploader::handleLogsSending(LogLevel level) {
    if (level < factorLogLevel) return;
    const int failures = failureCounter_.load();
    // The test is strict: after 10 failures an upload still goes out, after 11 none does. Nothing
    // here lowers the counter, and the buffer is kept, so append goes on trimming it.
    if (failures > FAILURE_MAX_ATTEMPTS) {
        note("Cannot send logs to quillary - reached max failure attempts (" + std::to_string(failures) + ")");
        return;
    }
    // The ERROR that led here is dropped with the rest.
    if (queue_->operationCount() >= maxPendingEventsRequests) {
        {
            std::lock_guard lock(mutex_);
            logsEvent_.clear();
        }
        note("Remove all data from logsEvent");
        return;
    }

    std::vector<Quillary> events;
    std::string domain;
    {
        std::lock_guard lock(mutex_);
        // Empties the buffer in the same step that takes its events, so no event is sent twice. A
        // host found later affects only later uploads.
        events.swap(logsEvent_);
        domain = quillaryDomain_;
    }
    note("Creating Operation of " + std::to_string(events.size()) +
         " logs that will be sent to quillary. maxRecentEvents: " + std::to_string(maxRecentEvents));
    // A strong reference would form a cycle through the queue and its operation. The uploader must
    // be owned by a shared_ptr, or lock() fails and failures go uncounted.
    std::weak_ptr<RemoteLogUploader> weakSelf = weak_from_this();
    auto operation = std::make_shared<SendLogsOperation>(
        std::move(events), domain, QUILLARY_API_REQUEST_URL, [] { note("Finished sendLogsOperation"); },
        [weakSelf](const std::optional<platform::foundation::Error>& error) {
            // Refused before it left (the library had ended): the collector did not fail it.
            if (error && error->domain() == platform::net::UrlError::Domain &&
                error->code() == platform::net::UrlError::Cancelled) {
                note("Finished sendLogsOperation cancelled");
                return;
            }
            if (auto self = weakSelf.lock()) ++self->failureCounter_;
            note("Finished sendLogsOperation with error - increase failure counter");
        },
        services_);
    operation->setIsExecuting(false);
    queue_->addOperation(operation);
    note("Remove all data from logsEvent");
}

void RemoteLogUploader::start(const std::string& brandID, const std::optional<std::string>& subContext) {
    {
        // Events already buffered keep the brand they were made with.
        std::lock_guard lock(mutex_);
        brandID_ = brandID;
        subContext_ = subContext;
    }
    // Called after the lock is released, because the completion takes mutex_ itself and would
    // block if it ran at once.
    getQuillaryDomain(brandID);
}

void RemoteLogUploader::getQuillaryDomain(const std::string& brandID) {
    std::weak_ptr<RemoteLogUploader> weakSelf = weak_from_this();
    services_->lookUpCollectorHost(
        brandID,
        [weakSelf](const std::string& host) {
            QVLOG_INFO("found ndrs domain: " + host + " for service name: " + QUILLARY_SERVICE_NAME);
            if (auto self = weakSelf.lock()) {
                std::lock_guard lock(self->mutex_);
                self->quillaryDomain_ = host;
            }
        },
        [brandID](const platform::foundation::Error&) {
            QVLOG_INFO(std::string("can't find ndrs domain for service name: ") + QUILLARY_SERVICE_NAME +
                       ", brandID: " + brandID);
        });
}

void RemoteLogUploader::cancelUploads() {
    note("LogsManager - didReceiveMemoryWarning. Cancel all send logs operations");
    // The buffer and the failure counter stay as they are, so the next ERROR can still start an
    // upload.
    queue_->cancelAllOperations();
}

}  // namespace orvanta
