/*
 * Feeds HTTP requests into one process-wide operation queue and can shut that flow off and on
 * again. httpRequest() and close() take the same mutex, so a request is either queued in time for
 * close() to end it or refused. The open flag belongs to the runner, while the queue is a
 * function-local static that is reused after open().
 */
#include "session/http/HttpRequestRunner.h"

#include "platform/dispatch/Queue.h"
#include "platform/net/UrlError.h"
#include "platform/operation/OperationQueue.h"

namespace orvanta {

HttpRequestRunner& HttpRequestRunner::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static HttpRequestRunner& runner = *new HttpRequestRunner();
    return runner;
}

std::shared_ptr<platform::operation::OperationQueue> HttpRequestRunner::httpRequestsOperationQueue() {
    // Never destroyed, as the runner: objects that go at exit may still send.
    static const auto& queue = *new auto(platform::operation::OperationQueue::create("httpRequestsOperationQueue"));
    return queue;
}

void HttpRequestRunner::httpRequest(const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler,
                                    HTTPFailHandler failHandler) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            httpRequestsOperationQueue()->addOperation(
                std::make_shared<HTTPRequestOperation>(model, std::move(successHandler), std::move(failHandler)));
            return;
        }
    }
    // The handlers were moved only in the open branch, so failHandler is still intact here.
    // Queuing the call means the handler never runs inside httpRequest().
    platform::dispatch::Queue::main().async([failHandler = std::move(failHandler)] {
        if (failHandler) failHandler(platform::net::UrlError::make(platform::net::UrlError::Cancelled, "cancelled"));
    });
}

void HttpRequestRunner::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& operation : httpRequestsOperationQueue()->operations()) {
        // end() queues its report on the main queue, so no handler runs while mutex_ is held; one
        // that sent a new request from here would lock it twice. Other kinds of operation are left
        // alone.
        if (auto request = std::dynamic_pointer_cast<HTTPRequestOperation>(operation)) request->end();
    }
}

void HttpRequestRunner::open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

bool HttpRequestRunner::isOpen() {
    std::lock_guard lock(mutex_);
    return !closed_;
}

HttpRequestRunner::Performer HttpRequestRunner::sharedPerformer() {
    // The runner is looked up at each call, so making a performer doesn't create it.
    return [](const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler, HTTPFailHandler failHandler) {
        HttpRequestRunner::shared().httpRequest(model, std::move(successHandler), std::move(failHandler));
    };
}

}  // namespace orvanta
