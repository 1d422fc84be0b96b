#include "engine/publish/StatusReportQueue.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/UrlError.h"
#include "session/network/ORVConnectionError.h"

#include <algorithm>

namespace orvanta {

using platform::foundation::Error;

namespace {

constexpr long ConflictStatus = 409;

}  // namespace

StatusReportQueue::StatusReportQueue() : self_(std::make_shared<StatusReportQueue*>(this)) {}

StatusReportQueue::~StatusReportQueue() { *self_ = nullptr; }

bool StatusReportQueue::isTransportFailure(const Error& error) { return error.domain() == platform::net::UrlError::Domain; }

bool StatusReportQueue::isClosedConversationRefusal(const Error& error) {
    return httpStatusOf(error) == ConflictStatus;
}

void StatusReportQueue::enqueue(const std::string& conversationUid, const std::string& status, Sequences sequences,
                                bool joinable, Send send, Completion completion, Failure failure) {
    platform::dispatch::assertMain("StatusReportQueue.enqueue");
    auto& line = lines_[conversationUid];
    if (line.closed) {
        const Error refusal = *line.closed;
        if (failure) failure(refusal);
        return;
    }
    Waiter waiter{std::move(completion), std::move(failure)};
    if (joinable) {
        auto& claimed = line.claimed[status];
        Sequences fresh;
        bool claimedBefore = false;
        for (const auto sequence : sequences) {
            if (claimed.contains(sequence)) {
                claimedBefore = true;
            } else if (std::find(fresh.begin(), fresh.end(), sequence) == fresh.end()) {
                fresh.push_back(sequence);
            }
        }
        if (fresh.empty()) {
            // Every sequence is reported already: the caller hears how the last report that
            // carries one of them ends, or at once when all of them were answered.
            for (auto report = line.reports.rbegin(); claimedBefore && report != line.reports.rend(); ++report) {
                if (report->status != status) continue;
                const bool carries = std::any_of(sequences.begin(), sequences.end(), [&](std::int64_t sequence) {
                    return std::find(report->sequences.begin(), report->sequences.end(), sequence) !=
                           report->sequences.end();
                });
                if (carries) {
                    report->waiters.push_back(std::move(waiter));
                    return;
                }
            }
            if (waiter.completion) waiter.completion();
            return;
        }
        claimed.insert(fresh.begin(), fresh.end());
        // Joins the last report while it waits to leave: nothing asked later stands between them.
        const bool lastIsUnderWay = line.sending && line.reports.size() == 1;
        if (!line.reports.empty() && !lastIsUnderWay) {
            auto& last = line.reports.back();
            if (last.joinable && last.status == status) {
                last.sequences.insert(last.sequences.end(), fresh.begin(), fresh.end());
                last.waiters.push_back(std::move(waiter));
                return;
            }
        }
        sequences = std::move(fresh);
    }
    Report report{status, std::move(sequences), joinable, std::move(send), {}, 0};
    report.waiters.push_back(std::move(waiter));
    line.reports.push_back(std::move(report));
    if (!line.sending) sendNext(conversationUid);
}

void StatusReportQueue::release(Line& line, const Report& report) {
    if (!report.joinable) return;
    auto& claimed = line.claimed[report.status];
    for (const auto sequence : report.sequences) claimed.erase(sequence);
}

void StatusReportQueue::sendNext(const std::string& conversationUid) {
    const auto found = lines_.find(conversationUid);
    if (found == lines_.end()) return;
    auto& line = found->second;
    if (line.reports.empty()) {
        line.sending = false;
        return;
    }
    line.sending = true;
    auto& report = line.reports.front();
    ++report.attempts;
    std::weak_ptr<StatusReportQueue*> weak = self_;
    const std::uint64_t generation = generation_;
    const Send send = report.send;
    const Sequences sequences = report.sequences;
    const bool sent = send(sequences, [weak, conversationUid, generation](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->answered(conversationUid, generation, error);
    });
    if (sent || generation != generation_) return;
    const auto again = lines_.find(conversationUid);
    if (again == lines_.end() || again->second.reports.empty()) return;
    // Nothing answers a report that could not leave: the next one may go, and its sequences may
    // be reported again later.
    release(again->second, again->second.reports.front());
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
    std::vector<Report> ended;
    ended.push_back(std::move(report));
    line.reports.pop_front();
    line.sending = false;
    if (error && isClosedConversationRefusal(*error)) {
        // The conversation will not open again: what waits for it ends with the same refusal,
        // and nothing more is sent for it.
        QVLOG_WARNING("Status reports of conversation " + conversationUid +
                      " end: the back end refuses them because the conversation is closed");
        line.closed = *error;
        while (!line.reports.empty()) {
            ended.push_back(std::move(line.reports.front()));
            line.reports.pop_front();
        }
    } else if (error) {
        // Refused, or never delivered: the messages may be reported again when handed over again.
        release(line, ended.front());
    }
    // The next report leaves before the callbacks run: a callback that reports again queues behind it.
    sendNext(conversationUid);
    for (const auto& done : ended) {
        for (const auto& waiter : done.waiters) {
            if (error) {
                if (waiter.failure) waiter.failure(*error);
            } else if (waiter.completion) {
                waiter.completion();
            }
        }
    }
}

void StatusReportQueue::reset() {
    ++generation_;
    lines_.clear();
}

}  // namespace orvanta
