#include "engine/publish/StatusReportQueue.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/UrlError.h"

#include <algorithm>

namespace orvanta {

using platform::foundation::Error;

StatusReportQueue::StatusReportQueue() : self_(std::make_shared<StatusReportQueue*>(this)) {}

StatusReportQueue::~StatusReportQueue() { *self_ = nullptr; }

bool StatusReportQueue::isTransportFailure(const Error& error) { return error.domain() == platform::net::UrlError::Domain; }

void StatusReportQueue::enqueue(const std::string& conversationUid, Send send, Completion completion, Failure failure) {
    platform::dispatch::assertMain("StatusReportQueue.enqueue");
    auto& line = lines_[conversationUid];
    line.reports.push_back({std::move(send), std::move(completion), std::move(failure), 0});
    if (!line.sending) sendNext(conversationUid);
}

void StatusReportQueue::sendNext(const std::string& conversationUid) {
    const auto found = lines_.find(conversationUid);
    if (found == lines_.end()) return;
    auto& line = found->second;
    if (line.reports.empty()) {
        lines_.erase(found);
        return;
    }
    line.sending = true;
    auto& report = line.reports.front();
    ++report.attempts;
    std::weak_ptr<StatusReportQueue*> weak = self_;
    const std::uint64_t generation = generation_;
    const Send send = report.send;
    const bool sent = send([weak, conversationUid, generation](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->answered(conversationUid, generation, error);
    });
    if (sent || generation != generation_) return;
    const auto again = lines_.find(conversationUid);
    if (again == lines_.end() || again->second.reports.empty()) return;
    again->second.reports.pop_front();
    again->second.sending = false;
    sendNext(conversationUid);
}

void StatusReportQueue::answered(const std::string& conversationUid, std::uint64_t generation,
                                 const std::optional<Error>& error) {
    if (generation != generation_) return;
    const auto found = lines_.find(conversationUid);
    if (found == lines_.end() || found->second.reports.empty()) return;
    auto& line = found->second;
    auto& report = line.reports.front();
    if (error && isTransportFailure(*error) && report.attempts < MaxAttempts) {
        const double wait = FirstRetryDelay * static_cast<double>(1 << (report.attempts - 1));
        QVLOG_DEBUG("Status report not delivered, sending it again in " + std::to_string(static_cast<int>(wait)) + " s");
        std::weak_ptr<StatusReportQueue*> weak = self_;
        platform::dispatch::Queue::main().asyncAfter(wait, [weak, conversationUid, generation] {
            auto self = weak.lock();
            if (!self || !*self || generation != (*self)->generation_) return;
            (*self)->sendNext(conversationUid);
        });
        return;
    }
    Report done = std::move(report);
    line.reports.pop_front();
    line.sending = false;
    // The next report leaves before the callbacks run: a callback that reports again queues behind it.
    sendNext(conversationUid);
    if (error) {
        if (done.failure) done.failure(*error);
    } else if (done.completion) {
        done.completion();
    }
}

void StatusReportQueue::reset() {
    ++generation_;
    lines_.clear();
}

}  // namespace orvanta
