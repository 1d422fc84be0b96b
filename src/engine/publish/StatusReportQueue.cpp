#include "engine/publish/StatusReportQueue.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/UrlError.h"
#include "session/http/HTTPRequestOperation.h"
#include "session/http/UDExponentialBackoffTimer.h"
#include "session/http/UDExponentialBackoffTimerDelegate.h"
#include "session/network/ORVConnectionError.h"

#include <algorithm>
#include <utility>

namespace orvanta {

using platform::foundation::Error;

namespace {

constexpr long ConflictStatus = 409;
constexpr long RequestTimeoutStatus = 408;
constexpr long TooManyRequestsStatus = 429;

// What the refusal was, for a log line: the HTTP status, or the error's domain and code.
std::string refusalText(const Error& error) {
    if (const auto status = httpStatusOf(error)) return "HTTP status " + std::to_string(*status);
    return "error " + error.domain() + " " + std::to_string(error.code());
}

}  // namespace

// Spaces the attempts of a conversation's first report with the waits the transport's requests
// use; sends it again when a wait is over.
class StatusReportQueue::Backoff final : public UDExponentialBackoffTimerDelegate {
public:
    static std::shared_ptr<Backoff> make(std::weak_ptr<StatusReportQueue*> queue, std::string conversationUid,
                                         std::uint64_t generation) {
        auto backoff = std::make_shared<Backoff>(std::move(queue), std::move(conversationUid), generation);
        backoff->timer = std::make_shared<UDExponentialBackoffTimer>(
            HTTPRequestOperation::BackoffMaxElapsedTimeMillis, HTTPRequestOperation::BackoffInitialIntervalMillis,
            HTTPRequestOperation::BackoffMaxIntervalMillis, HTTPRequestOperation::BackoffMultiplier, 0.0,
            std::weak_ptr<UDExponentialBackoffTimerDelegate>(backoff));
        return backoff;
    }

    Backoff(std::weak_ptr<StatusReportQueue*> queue, std::string conversationUid, std::uint64_t generation)
        : queue_(std::move(queue)), conversationUid_(std::move(conversationUid)), generation_(generation) {}

    // Asks for the next attempt; false when the back-off gave up.
    bool scheduleNext() {
        timer->nextBackOffMillis();
        return timer->backoffStatus() == BackoffStatus::RUNNING;
    }

    // The next report starts with the first wait.
    void restart() {
        if (timer->backoffStatus() != BackoffStatus::INITIALIZED) timer->reset();
    }

    void backoffTimerFired(int, double) override {
        auto self = queue_.lock();
        if (!self || !*self || generation_ != (*self)->generation_) return;
        (*self)->sendNext(conversationUid_);
    }

    // The queue sees the give-up itself, when it asks for the next attempt.
    void backoffTimerStop(BackoffIvalidationType) override {}

    std::shared_ptr<UDExponentialBackoffTimer> timer;

private:
    std::weak_ptr<StatusReportQueue*> queue_;
    std::string conversationUid_;
    std::uint64_t generation_;
};

StatusReportQueue::StatusReportQueue() : self_(std::make_shared<StatusReportQueue*>(this)) {}

StatusReportQueue::~StatusReportQueue() { *self_ = nullptr; }

StatusReportQueue::Refusal StatusReportQueue::classify(const Error& error) {
    if (error.domain() == platform::net::UrlError::Domain) return Refusal::retryable;
    const auto status = httpStatusOf(error);
    if (!status) {
        // The transport's own failures never reached an answer; an answer the back end gave that
        // is of no use (an unreadable body, "Success" false), or any other error, would be given again.
        const bool answered = error.code() == static_cast<long>(ORVConnectionError::invalidResponse);
        return error.domain() == NetworkConnectionErrorDomain && !answered ? Refusal::retryable : Refusal::final;
    }
    if (*status == ConflictStatus) return Refusal::closed;
    if (*status >= 500 || *status == RequestTimeoutStatus || *status == TooManyRequestsStatus) {
        return Refusal::retryable;
    }
    return Refusal::final;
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
        for (const auto sequence : fresh) claimed.insert(sequence);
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
    Report report{status, std::move(sequences), joinable, std::move(send), {}};
    report.waiters.push_back(std::move(waiter));
    line.reports.push_back(std::move(report));
    if (!line.sending) sendNext(conversationUid);
}

void StatusReportQueue::release(Line& line, const std::string& status, const Sequences& sequences) {
    auto& claimed = line.claimed[status];
    for (const auto sequence : sequences) claimed.erase(sequence);
}

std::vector<StatusReportQueue::Report> StatusReportQueue::endFirst(Line& line, Ending ending) {
    std::vector<Report> ended;
    ended.push_back(std::move(line.reports.front()));
    line.reports.pop_front();
    const Report& first = ended.front();
    if (!first.joinable) return ended;
    if (ending == Ending::released) release(line, first.status, first.sequences);
    const auto named = [&first](std::int64_t sequence) {
        return std::find(first.sequences.begin(), first.sequences.end(), sequence) != first.sequences.end();
    };
    for (auto later = line.reports.begin(); later != line.reports.end();) {
        if (!later->joinable || std::none_of(later->sequences.begin(), later->sequences.end(), named)) {
            ++later;
            continue;
        }
        Sequences taken;
        Sequences kept;
        for (const auto sequence : later->sequences) (named(sequence) ? taken : kept).push_back(sequence);
        if (ending == Ending::released) release(line, later->status, taken);
        later->sequences = std::move(kept);
        if (later->sequences.empty()) {
            ended.push_back(std::move(*later));
            later = line.reports.erase(later);
        } else {
            ++later;
        }
    }
    return ended;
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
    // Nothing answers a report that could not leave: the next one may go, and its sequences (and
    // those of later reports of its messages) may be reported again later.
    endFirst(again->second, Ending::released);
    again->second.sending = false;
    sendNext(conversationUid);
}

void StatusReportQueue::answered(const std::string& conversationUid, std::uint64_t generation,
                                 const std::optional<Error>& error) {
    if (generation != generation_) return;
    const auto found = lines_.find(conversationUid);
    if (found == lines_.end() || found->second.reports.empty()) return;
    auto& line = found->second;
    const auto refusal = error ? std::optional<Refusal>(classify(*error)) : std::nullopt;
    if (refusal == Refusal::retryable) {
        if (!line.backoff) line.backoff = Backoff::make(self_, conversationUid, generation_);
        if (line.backoff->scheduleNext()) {
            QVLOG_DEBUG("Status report not passed (" + refusalText(*error) + "), sending it again after the back-off");
            return;
        }
        QVLOG_INFO("Status report " + line.reports.front().status + " of " +
                   std::to_string(line.reports.front().sequences.size()) + " messages did not pass after its tries (" +
                   refusalText(*error) + "); it ends for this session");
    }
    if (line.backoff) line.backoff->restart();
    std::vector<Report> ended;
    if (refusal == Refusal::closed) {
        // The conversation will not open again: what waits for it ends with the same refusal,
        // and nothing more is sent for it.
        QVLOG_WARNING("Status reports of conversation " + conversationUid +
                      " end: the back end refuses them because the conversation is closed");
        line.closed = *error;
        while (!line.reports.empty()) {
            ended.push_back(std::move(line.reports.front()));
            line.reports.pop_front();
        }
    } else if (refusal == Refusal::final) {
        const auto& first = line.reports.front();
        QVLOG_WARNING("Status report " + first.status + " of " + std::to_string(first.sequences.size()) +
                      " messages ends: the back end refused it (" + refusalText(*error) +
                      "); the later reports of those messages end with it");
        ended = endFirst(line, Ending::refused);
    } else if (refusal == Refusal::retryable) {
        ended = endFirst(line, Ending::released);
    } else {
        ended.push_back(std::move(line.reports.front()));
        line.reports.pop_front();
    }
    line.sending = false;
    // The next report leaves before the callbacks run: a callback that reports again queues behind it.
    sendNext(conversationUid);
    report(ended, error);
}

void StatusReportQueue::report(const std::vector<Report>& ended, const std::optional<Error>& error) {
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

std::size_t StatusReportQueue::rememberedRuns(const std::string& conversationUid, const std::string& status) const {
    const auto line = lines_.find(conversationUid);
    if (line == lines_.end()) return 0;
    const auto claimed = line->second.claimed.find(status);
    return claimed == line->second.claimed.end() ? 0 : claimed->second.runCount();
}

}  // namespace orvanta
