/*
 * Moves a task out of Suspended once, through an atomic exchange that resume() and cancel()
 * compete for, then hands it to the shared client.
 */
#include "platform/net/HttpTask.h"

#include "platform/net/HttpClient.h"

namespace platform::net {

namespace {
std::atomic<std::uint64_t> nextTaskId{1};
}  // namespace

HttpTask::HttpTask(Kind kind, HttpRequest request, dispatch::Queue queue)
    : kind_(kind), request_(std::move(request)), queue_(std::move(queue)), identifier_(nextTaskId++) {}

void HttpTask::resume() {
    State expected = State::Suspended;
    if (!state_.compare_exchange_strong(expected, State::Running)) return;
    HttpClient::shared().start(shared_from_this());
}

void HttpTask::cancel() {
    if (cancelled_.exchange(true)) return;
    State expected = State::Suspended;
    // Taking the state to Running makes a later resume() do nothing; started is true if resume()
    // came first.
    const bool started = !state_.compare_exchange_strong(expected, State::Running);
    HttpClient::shared().cancel(shared_from_this(), started);
}

}  // namespace platform::net
