#pragma once

#include "session/http/HTTPRequestOperation.h"
#include "session/http/QVHTTPRequestModel.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

// Runs generic HTTP requests as HTTPRequestOperations on one shared operation queue (default
// settings, made on first use). The transfer manager's httpRequest and the session's own
// callers (domain-service lookup, remote log upload) all come through here.
class HttpRequestRunner {
public:
    // What callers that want a different sender (tests) take instead.
    using Performer = std::function<void(const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler,
                                         HTTPFailHandler failHandler)>;

    static HttpRequestRunner& shared();

    // Queues the request and returns at once; one handler runs later, on the main queue. While
    // closed, the failure handler gets a cancelled error and nothing is sent.
    void httpRequest(const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler, HTTPFailHandler failHandler);

    // The library's end: every request queued or under way ends (HTTPRequestOperation::end) with
    // its retry wait, and later ones are refused until open().
    void close();
    void open();
    // False from close() to open(): the library's other transfers start only while it is open.
    bool isOpen();

    std::shared_ptr<platform::operation::OperationQueue> httpRequestsOperationQueue();

    // A performer that sends through the shared runner.
    static Performer sharedPerformer();

private:
    HttpRequestRunner() = default;

    // Held while a request is queued and while closing, so none slips past a close.
    std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace orvanta
