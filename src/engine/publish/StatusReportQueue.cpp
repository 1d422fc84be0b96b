/*
 * Sends status reports one at a time per conversation, in the order they were asked for, and tells
 * each caller how its sequences ended. enqueue sorts out what is already claimed and queues the
 * rest; sendNext sends the front report, which stays at the front until answered settles it,
 * repeats it after a back-off or closes the whole line. Callers are tracked as waiters shared by
 * the reports that carry their sequences, and their callbacks run only once the queue's own state
 * is settled. A generation number, raised by reset, makes answers and timers from before it count
 * for nothing.
 */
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
        // Built in two steps because the timer needs a weak pointer to its delegate, which exists
        // only once the Backoff is held by a shared pointer. The timer's link back is weak, so the
        // two do not keep each other alive.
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
        // The returned wait is not needed here: the status afterwards tells whether a further
        // attempt is coming or the tries are used up.
        timer->nextBackOffMillis();
        return timer->backoffStatus() == BackoffStatus::RUNNING;
    }

    // The next report starts with the first wait.
    void restart() {
        if (timer->backoffStatus() != BackoffStatus::INITIALIZED) timer->reset();
    }

    void backoffTimerFired(int, double) override {
        auto self = queue_.lock();
        // A wait begun before a reset must not send a report that was queued after it.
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

// Callbacks hold self_ weakly and reach the queue through the raw pointer inside it, which the
// destructor clears, so a late answer or timer finds either nothing or null.
StatusReportQueue::StatusReportQueue() : self_(std::make_shared<StatusReportQueue*>(this)) {}

StatusReportQueue::~StatusReportQueue() { *self_ = nullptr; }

// Decides what an error means for the report: retryable sends the same one again, final ends it,
// closed ends the conversation's whole line. The transport's domain is checked first, then the
// HTTP status: 503, 408 and 429 are retryable, 409 is closed, and 400 is final.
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

// A joinable report claims its sequences per status, so a sequence already claimed is not sent
// twice but shares the earlier one's result. The settled callback may run before this returns,
// when the line is closed or nothing is left to wait for.
void StatusReportQueue::enqueue(const std::string& conversationUid, const std::string& status, Sequences sequences,
                                bool joinable, Send send, Settled settled) {
    platform::dispatch::assertMain("StatusReportQueue.enqueue");
    auto& line = lines_[conversationUid];
    auto waiter = std::make_shared<Waiter>();
    waiter->settled = std::move(settled);
    if (line.closed) {
        waiter->outcome.unanswered = std::move(sequences);
        waiter->outcome.error = line.closed;
        report({waiter});
        return;
    }
    // A report that is not joinable takes no claims and is neither merged nor thinned out: it goes
    // out whole, in its turn.
    if (!joinable) {
        waiter->pending.insert(sequences.begin(), sequences.end());
        line.reports.push_back(Report{status, std::move(sequences), false, std::move(send), {waiter}});
        if (!line.sending) sendNext(conversationUid);
        return;
    }
    // held contains the sequences queued, under way, answered or refused for this status; refused
    // marks those among them that the back end turned down for good.
    auto& claims = line.claims[status];
    Sequences fresh;
    std::set<std::int64_t> asked;
    for (const auto sequence : sequences) {
        if (!asked.insert(sequence).second) continue;
        if (!claims.held.contains(sequence)) {
            fresh.push_back(sequence);
            continue;
        }
        // A final refusal is remembered, so asking again gets the stored error without another
        // request.
        if (claims.refused.contains(sequence)) {
            waiter->outcome.unanswered.push_back(sequence);
            waiter->outcome.error = claims.refusal;
            continue;
        }
        // Queued or under way: the caller hears how the report that carries it ends.
        const auto carrier = std::find_if(line.reports.begin(), line.reports.end(), [&](const Report& report) {
            return report.joinable && report.status == status &&
                   std::find(report.sequences.begin(), report.sequences.end(), sequence) != report.sequences.end();
        });
        // Claimed, not refused and in no queued report: it was answered earlier, so it counts as
        // answered now.
        if (carrier == line.reports.end()) {
            waiter->outcome.answered.push_back(sequence);
            continue;
        }
        waiter->pending.insert(sequence);
        if (std::find(carrier->waiters.begin(), carrier->waiters.end(), waiter) == carrier->waiters.end()) {
            carrier->waiters.push_back(waiter);
        }
    }
    // Nothing new to send. A caller still waiting on other reports hears through them; otherwise
    // it is told at once, also when it passed no sequences.
    if (fresh.empty()) {
        if (waiter->pending.empty()) report({waiter});
        return;
    }
    for (const auto sequence : fresh) {
        claims.held.insert(sequence);
        waiter->pending.insert(sequence);
    }
    // Joins the last report while it waits to leave: nothing asked later stands between them.
    const bool lastIsUnderWay = line.sending && line.reports.size() == 1;
    // The report under way has already handed its sequences to its send, so one added to it now
    // would be taken for answered without having left. Only the last report may grow, and only
    // with the same status: with A then B waiting, a further A gets a report of its own behind B,
    // which keeps the order.
    if (!line.reports.empty() && !lastIsUnderWay) {
        auto& last = line.reports.back();
        if (last.joinable && last.status == status) {
            // The last report's own send will carry these sequences too; the send passed with this
            // call is not used.
            last.sequences.insert(last.sequences.end(), fresh.begin(), fresh.end());
            if (std::find(last.waiters.begin(), last.waiters.end(), waiter) == last.waiters.end()) {
                last.waiters.push_back(waiter);
            }
            return;
        }
    }
    line.reports.push_back(Report{status, std::move(fresh), true, std::move(send), {waiter}});
    if (!line.sending) sendNext(conversationUid);
}

// Refused sequences stay held and are marked, so they are not sent again for this status. With the
// other endings the claim is let go, and a later enqueue may report them afresh.
void StatusReportQueue::endClaims(Line& line, const std::string& status, const Sequences& sequences, Ending ending,
                                  const std::optional<Error>& error) {
    auto& claims = line.claims[status];
    for (const auto sequence : sequences) {
        if (ending == Ending::refused) {
            claims.refused.insert(sequence);
        } else {
            claims.held.erase(sequence);
        }
    }
    if (ending == Ending::refused && error) claims.refusal = error;
}

// Ends the given sequences for the waiters of one report; no ending means they were answered. A
// caller waiting for 1 in one report and 2 in another becomes ready only when both have ended.
// Ready waiters are collected, not called, because a callback may change the queue while it is
// being walked.
void StatusReportQueue::settle(Report& report, const Sequences& sequences, std::optional<Ending> ending,
                               const std::optional<Error>& error, Waiters& ready) {
    for (auto next = report.waiters.begin(); next != report.waiters.end();) {
        auto& waiter = **next;
        // A caller with sequences in other reports too may have ended through one of them.
        if (!waiter.pending.empty()) {
            for (const auto sequence : sequences) {
                if (waiter.pending.erase(sequence) == 0) continue;
                if (!ending) {
                    waiter.outcome.answered.push_back(sequence);
                    continue;
                }
                waiter.outcome.unanswered.push_back(sequence);
                if (error) waiter.outcome.error = error;
                if (ending == Ending::dropped) waiter.dropped = true;
            }
            // A waiter with a dropped sequence is let go without its callback being run.
            if (waiter.pending.empty() && !waiter.dropped) ready.push_back(*next);
        }
        if (waiter.pending.empty()) {
            next = report.waiters.erase(next);
        } else {
            ++next;
        }
    }
}

// Ends the front report and, if it is joinable, takes its sequences out of the later joinable
// reports, whatever their status. When the front one holds 1 and 2 and a later one 2 and 3, the
// later one goes on with 3 alone; one left empty is removed.
void StatusReportQueue::endFirst(Line& line, Ending ending, const std::optional<Error>& error, Waiters& ready) {
    Report first = std::move(line.reports.front());
    line.reports.pop_front();
    settle(first, first.sequences, ending, error, ready);
    if (!first.joinable) return;
    endClaims(line, first.status, first.sequences, ending, error);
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
        settle(*later, taken, ending, error, ready);
        endClaims(line, later->status, taken, ending, error);
        later->sequences = std::move(kept);
        if (later->sequences.empty()) {
            later = line.reports.erase(later);
        } else {
            ++later;
        }
    }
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
    auto& first = line.reports.front();
    std::weak_ptr<StatusReportQueue*> weak = self_;
    const std::uint64_t generation = generation_;
    // Copied because send may call back into the queue before it returns, and a reset or an answer
    // then destroys the report they belong to.
    const Send send = first.send;
    const Sequences sequences = first.sequences;
    const bool sent = send(sequences, [weak, conversationUid, generation](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->answered(conversationUid, generation, error);
    });
    // Past this point the line is looked up again, since the reference taken above may no longer
    // be valid.
    if (sent || generation != generation_) return;
    const auto again = lines_.find(conversationUid);
    if (again == lines_.end() || again->second.reports.empty()) return;
    // Nothing answers a report that could not leave: the next one may go, and its sequences (and
    // those of later reports of its messages) may be reported again later.
    Waiters ready;
    endFirst(again->second, Ending::dropped, std::nullopt, ready);
    again->second.sending = false;
    sendNext(conversationUid);
    report(ready);
}

void StatusReportQueue::answered(const std::string& conversationUid, std::uint64_t generation,
                                 const std::optional<Error>& error) {
    if (generation != generation_) return;
    const auto found = lines_.find(conversationUid);
    if (found == lines_.end() || found->second.reports.empty()) return;
    auto& line = found->second;
    const auto refusal = error ? std::optional<Refusal>(classify(*error)) : std::nullopt;
    if (refusal == Refusal::retryable) {
        // Made on the first failure that can be retried and kept for the line's later reports.
        if (!line.backoff) line.backoff = Backoff::make(self_, conversationUid, generation_);
        if (line.backoff->scheduleNext()) {
            QVLOG_DEBUG("Status report not passed (" + refusalText(*error) + "), sending it again after the back-off");
            // sending stays true and the report stays in front during the wait, so nothing
            // overtakes it; when the timer fires, sendNext sends it again.
            return;
        }
        QVLOG_INFO("Status report " + line.reports.front().status + " of " +
                   std::to_string(line.reports.front().sequences.size()) + " messages did not pass after its tries (" +
                   refusalText(*error) + "); it ends for this session");
    }
    if (line.backoff) line.backoff->restart();
    Waiters ready;
    if (refusal == Refusal::closed) {
        // The conversation will not open again: what waits for it ends with the same refusal,
        // and nothing more is sent for it.
        QVLOG_WARNING("Status reports of conversation " + conversationUid +
                      " end: the back end refuses them because the conversation is closed");
        // From here on enqueue answers this conversation with the stored error, ahead of any look
        // at the claims, which is why they need no update here.
        line.closed = *error;
        for (auto& waiting : line.reports) settle(waiting, waiting.sequences, Ending::refused, error, ready);
        line.reports.clear();
    } else if (refusal == Refusal::final) {
        const auto& first = line.reports.front();
        QVLOG_WARNING("Status report " + first.status + " of " + std::to_string(first.sequences.size()) +
                      " messages ends: the back end refused it (" + refusalText(*error) +
                      "); the later reports of those messages end with it");
        endFirst(line, Ending::refused, error, ready);
    } else if (refusal == Refusal::retryable) {
        // The tries are used up without a verdict from the back end, so the claims are released
        // and the same sequences can be reported again.
        endFirst(line, Ending::released, error, ready);
    } else {
        // The claims stay held after a success, which is how enqueue later knows that these
        // sequences were answered.
        auto& first = line.reports.front();
        settle(first, first.sequences, std::nullopt, std::nullopt, ready);
        line.reports.pop_front();
    }
    line.sending = false;
    // The next report leaves before the callbacks run: a callback that reports again queues behind it.
    sendNext(conversationUid);
    report(ready);
}

void StatusReportQueue::report(const Waiters& ready) {
    for (const auto& waiter : ready) {
        if (waiter->settled) waiter->settled(waiter->outcome);
    }
}

// Drops the queued reports, claims, closed marks and back-offs of all conversations. Waiters are
// not told, and an answer still to come is ignored because its generation no longer matches.
void StatusReportQueue::reset() {
    ++generation_;
    lines_.clear();
}

// Counts runs, not sequences: 1 to 500 without a gap counts as one. An unknown conversation or
// status gives 0 and creates no entry.
std::size_t StatusReportQueue::rememberedRuns(const std::string& conversationUid, const std::string& status) const {
    const auto line = lines_.find(conversationUid);
    if (line == lines_.end()) return 0;
    const auto claims = line->second.claims.find(status);
    return claims == line->second.claims.end() ? 0 : claims->second.held.runCount();
}

}  // namespace orvanta
