/*
 * Drives one HTTP request from the queue's start() to a single report on the main queue. start()
 * builds the request, executeRequest() sends it, and handleAnswer() either arms the back-off
 * timer, whose firing sends the same request again, or passes an outcome to settle(). The first
 * outcome to reach settle() wins and later ones are dropped. Members shared between the work
 * queue, the main queue and outside callers are guarded by mutex_, which is released before calls
 * into the timer, the transfer or a handler. The object must be owned by a shared_ptr, since its
 * steps take pointers to themselves.
 */
#include "session/http/HTTPRequestOperation.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/HttpTask.h"
#include "platform/net/UrlError.h"
#include "session/http/UDExponentialBackoffTimer.h"
#include "session/support/DescriptionText.h"
#include "session/support/RestAnswer.h"
#include "session/support/URLString.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvanta {

using platform::foundation::Error;
using platform::foundation::NotificationCenter;
namespace json = platform::foundation::json;

namespace {

std::string responseDescription(const platform::net::HttpResponse& response) {
    return "{ URL: " + response.url + " } { Status Code: " + std::to_string(response.statusCode) + " }";
}

}  // namespace

HTTPRequestOperation::HTTPRequestOperation(QVHTTPRequestModel httpRequestModel, HTTPSuccessHandler successHandler,
                                           HTTPFailHandler failHandler)
    : httpRequestModel_(std::move(httpRequestModel)),
      workQueue_(platform::dispatch::Queue::serial("HTTPRequestOperation")),
      successHandler_(std::move(successHandler)),
      failHandler_(std::move(failHandler)) {}

HTTPRequestOperation::~HTTPRequestOperation() { QVLOG_TRACE("Deinit operation: HTTPRequestOperation " + uid); }

std::shared_ptr<UDExponentialBackoffTimer> HTTPRequestOperation::reSendTimer() const {
    std::lock_guard lock(mutex_);
    return reSendTimer_;
}

// The timer is made before the URL check, but an invalid URL never uses it: that failure goes
// through settle() like any other, so it too arrives later on the main queue and finishes the
// operation.
void HTTPRequestOperation::start() {
    QVLOG_TRACE("HTTPRequestOperation: start, with url: " + httpRequestModel_.destination);
    auto self = std::static_pointer_cast<HTTPRequestOperation>(shared_from_this());
    if (httpRequestModel_.retry) {
        // The timer holds its delegate weakly, so the operation and its timer don't keep each
        // other alive. It fires on workQueue_, the queue that also receives the answers.
        auto timer = std::make_shared<UDExponentialBackoffTimer>(
            BackoffMaxElapsedTimeMillis, BackoffInitialIntervalMillis, BackoffMaxIntervalMillis, BackoffMultiplier, 0.0,
            std::weak_ptr<UDExponentialBackoffTimerDelegate>(self), workQueue_);
        std::lock_guard lock(mutex_);
        reSendTimer_ = std::move(timer);
    }
    if (!URLString::isValid(httpRequestModel_.destination)) {
        invokeFailure(Utils::createError(ErrorDomain, InvalidURLErrorCode,
                                         "Inavlid URL for string: " + httpRequestModel_.destination));
        return;
    }

    auto request = std::make_shared<platform::net::HttpRequest>();
    request->url = httpRequestModel_.destination;
    request->cachePolicy = httpRequestModel_.useCache ? platform::net::CachePolicy::UseProtocolCachePolicy
                                                      : platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
    request->timeout = RequestTimeout;
    request->method = std::string(rawValue(httpRequestModel_.httpMethod));
    if (httpRequestModel_.dataPost) request->body = *httpRequestModel_.dataPost;
    if (httpRequestModel_.headers) {
        // Added field by field, beside any value the transport sets itself.
        for (const auto& [name, value] : *httpRequestModel_.headers) request->headers.emplace_back(name, value);
    }
    {
        // Kept as a member because each retry sends this same request again; settle() drops it
        // once there is an outcome.
        std::lock_guard lock(mutex_);
        request_ = std::move(request);
    }
    executeRequest();
}

// Runs for the first attempt and again for every retry. It sends nothing once end() was called,
// even if that was before start(), or once settle() has released the request.
void HTTPRequestOperation::executeRequest() {
    std::shared_ptr<platform::net::HttpRequest> request;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        request = request_;
    }
    if (!request) return;
    // The completion holds the operation weakly, so a late answer finds nothing to call once the
    // operation is gone.
    std::weak_ptr<HTTPRequestOperation> weakSelf = std::static_pointer_cast<HTTPRequestOperation>(shared_from_this());
    auto task = platform::net::HttpClient::shared().dataTask(
        *request,
        [weakSelf](std::optional<platform::net::HttpResponse> response, std::optional<Error> error) {
            if (auto self = weakSelf.lock()) self->handleAnswer(std::move(response), std::move(error));
        },
        workQueue_);
    {
        // An end that came meanwhile finds the task here and cancels it, or this sees the end.
        std::lock_guard lock(mutex_);
        // Had end() run before task_ was stored, it would have found no transfer to cancel;
        // returning here leaves the new one unstarted.
        if (ended_) return;
        task_ = task;
    }
    task->resume();
}

// Sorts an answer in a fixed order: transport error, status to retry, other non-2xx status, then
// the body. With a trigger range of 500 to 599, a 503 waits for another attempt while a 404 fails
// at once with code 404.
void HTTPRequestOperation::handleAnswer(std::optional<platform::net::HttpResponse> response,
                                        std::optional<Error> error) {
    {
        std::lock_guard lock(mutex_);
        // A transfer cancelled by end() may still answer; without this check its error could start
        // another retry wait.
        if (ended_) return;
    }
    const auto& retry = httpRequestModel_.retry;
    if (error || !response) {
        // An answer over the bound is refused by the transport: said once, at WARNING.
        if (!error || !RestAnswer::reportTooLarge(*error)) QVLOG_TRACE("error=" + DescriptionText::error(error));
        if (retry && retry->shouldRetry(std::nullopt)) {
            if (auto timer = reSendTimer()) {
                // The timer takes over from here: it either calls backoffTimerFired() after the
                // wait or, when its limits are reached, backoffTimerStop() before this call
                // returns. Reporting the error here as well would end the operation before its
                // retry.
                timer->nextBackOffMillis();
                return;
            }
        }
        invokeFailure(error);
        return;
    }

    QVLOG_DEBUG("executeRequest with response: " + responseDescription(*response) +
                "\n, code: " + std::to_string(response->statusCode) + "\n, response data: <" + std::to_string(response->body.size()) + " bytes>" +
                "\n ,error: nil");
    // Tested before isSuccess(), so a status inside the trigger range is repeated even if it is a
    // 2xx.
    if (retry && retry->shouldRetry(response->statusCode)) {
        if (auto timer = reSendTimer()) {
            timer->nextBackOffMillis();
            return;
        }
    }
    if (!response->isSuccess()) {
        // An error page is not an answer: the caller must not take it for one.
        invokeFailure(Utils::createError(ErrorDomain, response->statusCode,
                                         "Failed with HTTP status code: " + std::to_string(response->statusCode)));
        return;
    }

    auto parsed = RestAnswer::parse(response->body);
    if (parsed && parsed->is_object()) {
        invokeSuccess(std::move(*parsed));
        return;
    }
    // An array passes only if it has elements and all are objects: [{"a":1}] is handed on, while
    // [] and [{"a":1}, 2] fall through to the empty success below.
    if (parsed && parsed->is_array() && !parsed->empty()) {
        bool allObjects = true;
        for (const auto& element : *parsed) allObjects = allObjects && element.is_object();
        if (allObjects) {
            invokeSuccess(std::move(*parsed));
            return;
        }
    }
    // Affects only the log text: an array rejected for its contents was still readable, so its
    // error is logged as nil.
    const bool readable = parsed && parsed->is_array();
    QVLOG_ERROR(std::string("Error parsing token response: ") +
                (readable ? "nil" : "Optional(The data couldn't be read because it isn't in the correct format.)"));
    // A 2xx answer with an unusable body still counts as success, without a value, so success
    // handlers must cope with an empty optional.
    invokeSuccess(std::nullopt);
}

void HTTPRequestOperation::invokeSuccess(std::optional<nlohmann::json> completionResponse) {
    settle([value = std::move(completionResponse)](const HTTPSuccessHandler& success, const HTTPFailHandler&) {
        if (success) success(value);
    });
}

void HTTPRequestOperation::invokeFailure(std::optional<Error> error) {
    settle([error = std::move(error)](const HTTPSuccessHandler&, const HTTPFailHandler& failure) {
        if (failure) failure(error);
    });
}

// The flag is claimed under the lock on the caller's thread, and the rest runs later on the main
// queue. A timer stop and an end() that race therefore give one report, that of whichever came
// first.
void HTTPRequestOperation::settle(std::function<void(const HTTPSuccessHandler&, const HTTPFailHandler&)> report) {
    {
        std::lock_guard lock(mutex_);
        if (reported_) return;
        reported_ = true;
    }
    auto self = std::static_pointer_cast<HTTPRequestOperation>(shared_from_this());
    // The strong reference keeps the operation alive until its report has run.
    platform::dispatch::Queue::main().async([self, report = std::move(report)] {
        std::shared_ptr<UDExponentialBackoffTimer> timer;
        HTTPSuccessHandler success;
        HTTPFailHandler failure;
        {
            std::lock_guard lock(self->mutex_);
            // Moving the pointer out empties the member, so reSendTimer() gives null from here on.
            // The reset happens after the lock is released because the timer takes a mutex of its
            // own.
            timer = std::move(self->reSendTimer_);
            self->request_.reset();
            self->task_.reset();
        }
        if (timer) timer->reset();
        // Finishing comes before the handlers run, so a handler already sees the operation as
        // finished.
        self->finishOperation();
        {
            // The handlers are taken this late so that a clearOperationOnCancel() made before this
            // point still silences them. Moving them into locals also releases whatever they
            // captured when the block ends.
            std::lock_guard lock(self->mutex_);
            success = std::move(self->successHandler_);
            failure = std::move(self->failHandler_);
        }
        report(success, failure);
    });
}

// Handlers that settle() has already moved out are beyond reach here, so a report under way still
// runs.
void HTTPRequestOperation::clearOperationOnCancel() {
    std::lock_guard lock(mutex_);
    successHandler_ = nullptr;
    failHandler_ = nullptr;
}

// The flag is set before the transfer is cancelled, so the answer that the cancelling may cause is
// ignored. A second call returns at once, and if an outcome was already reported the cancelled
// error is dropped by settle().
void HTTPRequestOperation::end() {
    std::shared_ptr<UDExponentialBackoffTimer> timer;
    std::shared_ptr<platform::net::HttpTask> task;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        timer = reSendTimer_;
        task = std::move(task_);
    }
    // Resetting also makes a timer block that is already queued do nothing, so no retry follows.
    if (timer) timer->reset();
    if (task) task->cancel();
    invokeFailure(platform::net::UrlError::make(platform::net::UrlError::Cancelled, "cancelled"));
}

void HTTPRequestOperation::backoffTimerFired(int attempts, double elapsedTime) {
    QVLOG_INFO("Reconnect timer fired! numberOfAttempts: " + std::to_string(attempts) +
               ", elapsedTime: " + DescriptionText::number(elapsedTime));
    executeRequest();
}

// Called when no further wait is allowed. With the constants here the waits are 3, 6, 12 and 24
// seconds; the next would be 48, above the 40 second limit.
void HTTPRequestOperation::backoffTimerStop(BackoffIvalidationType reason) {
    const std::string message = "Max number of reconnect retries stopped with reason: " + std::string(rawValue(reason));
    QVLOG_INFO(message);
    // Queued before invokeFailure() queues its report on the same main queue, which keeps the
    // notifications ahead of the failure handler.
    platform::dispatch::Queue::main().async([message] {
        auto& center = NotificationCenter::defaultCenter();
        center.post(QVNotificationName::CONNECTION_PROCESS_FAILED);
        center.post(QVNotificationName::CONNECTION_PROCESS_RETRIES_FAILED, std::any(message));
    });
    invokeFailure(Utils::createError(ErrorDomain, RetriesFailedErrorCode, "Failed to get http respond"));
}

}  // namespace orvanta
