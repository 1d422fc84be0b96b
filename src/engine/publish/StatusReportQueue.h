#pragma once

#include "engine/publish/SequenceRuns.h"
#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta {

// The one owner of a conversation's status reports: it knows which are queued, under way and
// answered. Reports leave one at a time, in the order they were asked for, so a READ never
// overtakes the ACCEPT of the same message. Reports of one status waiting together go as one
// report naming all their sequences; a sequence already queued, under way or answered with that
// status is not reported again (the caller hears how the report that carries it ends).
//
// A failed report is classified once (classify). One that may pass later is sent again after the
// waits of the transport's back-off, still ahead of those behind it; when the back-off gives up,
// it ends for this session. A refusal for good ends it with one WARNING, and its sequences are
// not reported again. A report that ends without passing takes with it the later reports of the
// same messages (their sequences in later ACCEPT or READ reports): a later state never reaches
// the back end before an earlier one. A conversation the back end refuses as closed gets no
// report any more. A caller hears, per sequence, whether the back end answered it. Main queue only.
class StatusReportQueue {
public:
    using Sequences = std::vector<std::int64_t>;
    // Sends one report naming the sequences; the answer (an error, or none) reaches `answered` on
    // the main queue. False: nothing could be sent, and nothing will answer (the report is
    // dropped, and its callers hear nothing).
    using Answered = std::function<void(std::optional<platform::foundation::Error>)>;
    using Send = std::function<bool(const Sequences& sequences, Answered answered)>;

    // How the sequences one caller asked for ended: those the back end answered (now or before),
    // and those it did not (refused, or taken out of their report when an earlier report of the
    // same message ended without passing), with the refusal that ended them.
    struct Outcome {
        Sequences answered;
        Sequences unanswered;
        std::optional<platform::foundation::Error> error;
    };
    using Settled = std::function<void(const Outcome&)>;

    // What a failed report means.
    enum class Refusal {
        // It may pass later: no answer came (a transport failure, the network's or the
        // transport's own), or the back end failed or was busy (5xx, 408, 429).
        retryable,
        // The conversation is closed (409): nothing more is sent for it.
        closed,
        // Any other refusal: sending it again would be refused again.
        final,
    };
    static Refusal classify(const platform::foundation::Error& error);

    StatusReportQueue();
    ~StatusReportQueue();
    StatusReportQueue(const StatusReportQueue&) = delete;
    StatusReportQueue& operator=(const StatusReportQueue&) = delete;

    // A report of `status` for the sequences of one conversation; `settled` hears once every
    // sequence asked has ended. `joinable`: a state a message reaches once (ACCEPT, READ), which
    // goes together with others of the same status and is never reported twice; any other report
    // is sent as asked.
    void enqueue(const std::string& conversationUid, const std::string& status, Sequences sequences, bool joinable,
                 Send send, Settled settled);
    // Reports waiting are dropped without a callback, and what was answered is forgotten.
    void reset();
    // How many runs of sequences the conversation's reports of a status hold (queued, under way,
    // answered or refused): what remembering them costs.
    std::size_t rememberedRuns(const std::string& conversationUid, const std::string& status) const;

private:
    // One caller: the sequences it asked that have not ended yet (a caller in a report always has
    // some), and how the others ended.
    struct Waiter {
        Settled settled;
        std::set<std::int64_t> pending;
        Outcome outcome;
        // One of its reports could not leave: nothing answers it, and the caller hears nothing.
        bool dropped = false;
    };
    using Waiters = std::vector<std::shared_ptr<Waiter>>;
    struct Report {
        std::string status;
        Sequences sequences;
        bool joinable = true;
        Send send;
        // The callers waiting on some of its sequences.
        Waiters waiters;
    };
    // The back-off of a conversation's first report; defined with the queue.
    class Backoff;
    // The sequences of one status never reported twice: those queued, under way, answered or
    // refused for good, and of them the refused ones, with the refusal.
    struct Claims {
        SequenceRuns held;
        SequenceRuns refused;
        std::optional<platform::foundation::Error> refusal;
    };
    struct Line {
        std::deque<Report> reports;
        bool sending = false;
        std::map<std::string, Claims> claims;
        // The refusal that ended the conversation's reports.
        std::optional<platform::foundation::Error> closed;
        std::shared_ptr<Backoff> backoff;
    };
    // How sequences that did not pass end.
    enum class Ending {
        // They may be reported again later: let go.
        released,
        // Refused for good: they stay claimed, as refused.
        refused,
        // They could not leave: let go, and their callers hear nothing.
        dropped,
    };

    void sendNext(const std::string& conversationUid);
    void answered(const std::string& conversationUid, std::uint64_t generation,
                  const std::optional<platform::foundation::Error>& error);
    // Takes the line's first report off, with the sequences of its messages in later reports;
    // callers whose sequences all ended are added to `ready`.
    static void endFirst(Line& line, Ending ending, const std::optional<platform::foundation::Error>& error,
                         Waiters& ready);
    // Ends the sequences for the report's callers: answered when no ending is given.
    static void settle(Report& report, const Sequences& sequences, std::optional<Ending> ending,
                       const std::optional<platform::foundation::Error>& error, Waiters& ready);
    // What sequences that did not pass leave in the claims of their status: nothing (they may be
    // reported again), or their refusal.
    static void endClaims(Line& line, const std::string& status, const Sequences& sequences, Ending ending,
                        const std::optional<platform::foundation::Error>& error);
    static void report(const Waiters& ready);

    std::map<std::string, Line> lines_;
    // Answers and retries of an earlier generation (before reset()) are dropped.
    std::uint64_t generation_ = 0;
    std::shared_ptr<StatusReportQueue*> self_;
};

}  // namespace orvanta
