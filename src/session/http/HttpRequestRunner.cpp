#include "session/http/HttpRequestRunner.h"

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
    httpRequestsOperationQueue()->addOperation(
        std::make_shared<HTTPRequestOperation>(model, std::move(successHandler), std::move(failHandler)));
}

HttpRequestRunner::Performer HttpRequestRunner::sharedPerformer() {
    return [](const QVHTTPRequestModel& model, HTTPSuccessHandler successHandler, HTTPFailHandler failHandler) {
        HttpRequestRunner::shared().httpRequest(model, std::move(successHandler), std::move(failHandler));
    };
}

}  // namespace orvanta
