#pragma once

#include "foundation/logging/Quillary.h"
#include "foundation/logging/RemoteLogServices.h"
#include "foundation/operations/QVOperation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Posts buffered log events to the remote log collector as one pretty-printed JSON array,
// oldest first, capped at MaxJsonStringSize characters (the oldest records are dropped whole).
// completion or failure runs once, on the main queue, after the transport answered; the
// operation then finishes. Notes about its work go to standard output, not through the log.
class SendLogsOperation : public QVOperation {
public:
    using Completion = std::function<void()>;
    using Failure = std::function<void(const std::optional<platform::foundation::Error>& error)>;

    // Characters (user-perceived) of a body at most.
    static constexpr std::int64_t MaxJsonStringSize = 102360;

    SendLogsOperation(std::vector<Quillary> logsEvent, std::string quillaryDomain, std::string quillaryUrl,
                      Completion completion, Failure failure, std::shared_ptr<RemoteLogServices> services);

    void start() override;
    void clearOperationOnCancel() override;
    void sendLogs();

    const std::string& quillaryDomain() const { return quillaryDomain_; }
    const std::string& quillaryUrl() const { return quillaryUrl_; }
    std::size_t pendingEventCount() const;

    // The body for the events, or nothing (empty list, or a newest record longer than the cap).
    static std::optional<std::string> createJsonDataObject(const std::vector<Quillary>& logsEvent,
                                                           std::int64_t maxJsonStringSize);
    // The text unchanged when it fits; else "[\n  " and the newest whole records that fit.
    static std::optional<std::string> adjustJsonStringSize(const std::string& jsonString,
                                                           std::int64_t maxJsonStringSize);

private:
    void invokeCompletion();
    void invokeFailure(std::optional<platform::foundation::Error> error);

    const std::string quillaryDomain_;
    const std::string quillaryUrl_;
    const std::shared_ptr<RemoteLogServices> services_;
    mutable std::mutex mutex_;  // guards the members below
    std::vector<Quillary> logsEvent_;
    Completion completion_;
    Failure failure_;
};

}  // namespace orvanta
