#pragma once

#include "foundation/operations/QVOperation.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "session/http/QVHTTPRequestModel.h"
#include "session/http/UDExponentialBackoffTimerDelegate.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {
struct HttpRequest;
struct HttpResponse;
class HttpTask;
}

namespace orvanta {

class UDExponentialBackoffTimer;

// The parsed answer (an object, or a non-empty array of objects), or nothing.
using HTTPSuccessHandler = std::function<void(const std::optional<nlohmann::json>& response)>;
using HTTPFailHandler = std::function<void(const std::optional<platform::foundation::Error>& error)>;

// Performs one QVHTTPRequestModel as a queued operation and reports exactly one outcome, on the
// main queue, after the operation has finished. Attempts that the retry description covers are
// sent again after back-off waits of 3, 6, 12 and 24 seconds; when the back-off gives up,
// CONNECTION_PROCESS_FAILED and CONNECTION_PROCESS_RETRIES_FAILED are posted first, then the
// failure 1022 is reported. An HTTP status outside 2xx that is not retried is a failure whose
// code is the status. Make it with std::make_shared.
class HTTPRequestOperation : public QVOperation, public UDExponentialBackoffTimerDelegate {
public:
    static constexpr const char* ErrorDomain = "HTTPRequestOperation";
    static constexpr long InvalidURLErrorCode = 1002;
    static constexpr long RetriesFailedErrorCode = 1022;

    static constexpr double RequestTimeout = 60.0;
    static constexpr double BackoffMaxElapsedTimeMillis = 100000;
    static constexpr double BackoffInitialIntervalMillis = 3000;
    static constexpr double BackoffMaxIntervalMillis = 40000;
    static constexpr double BackoffMultiplier = 2;

    HTTPRequestOperation(QVHTTPRequestModel httpRequestModel, HTTPSuccessHandler successHandler,
                         HTTPFailHandler failHandler);
    ~HTTPRequestOperation() override;

    const QVHTTPRequestModel& httpRequestModel() const { return httpRequestModel_; }

    // The queue's entry point: builds the request and sends it.
    void start() override;
    // Drops both handlers; the attempt in flight and pending retries go on, and the operation
    // still finishes when they end.
    void clearOperationOnCancel() override;
    // Ends the work for good (the library's end): the pending retry wait and the attempt in
    // flight are cancelled and nothing more is sent; the outcome, unless one was reported, is a
    // cancelled error.
    void end();

    void backoffTimerFired(int attempts, double elapsedTime) override;
    void backoffTimerStop(BackoffIvalidationType reason) override;

    // The pending retry's back-off timer, if any (tests read its wait).
    std::shared_ptr<UDExponentialBackoffTimer> reSendTimer() const;

private:
    void executeRequest();
    void handleAnswer(std::optional<platform::net::HttpResponse> response,
                      std::optional<platform::foundation::Error> error);
    void invokeSuccess(std::optional<nlohmann::json> completionResponse);
    void invokeFailure(std::optional<platform::foundation::Error> error);
    // Reports once: on the main queue, stops the re-send timer, finishes the operation and
    // hands both handlers (now released) to report.
    void settle(std::function<void(const HTTPSuccessHandler&, const HTTPFailHandler&)> report);

    const QVHTTPRequestModel httpRequestModel_;
    // Answers and retries of this operation run here, one at a time.
    platform::dispatch::Queue workQueue_;

    mutable std::mutex mutex_;  // guards the members below
    std::shared_ptr<platform::net::HttpRequest> request_;
    HTTPSuccessHandler successHandler_;
    HTTPFailHandler failHandler_;
    std::shared_ptr<UDExponentialBackoffTimer> reSendTimer_;
    // The latest attempt's transfer.
    std::shared_ptr<platform::net::HttpTask> task_;
    bool reported_ = false;
    // Set by end(): no attempt starts after it.
    bool ended_ = false;
};

}  // namespace orvanta
