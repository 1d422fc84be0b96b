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
#include <string>
#include <vector>

namespace orvanta {

// The one owner of a conversation's status reports: it knows which are queued, under way and
// answered. Reports leave one at a time, in the order they were asked for, so a READ never
// overtakes the ACCEPT of the same message. Reports of one status waiting together go as one
// report naming all their sequences; a sequence already queued, under way or answered with that
// status is not reported again (the caller hears the outcome of the report that carries it).
//
// A failed report is classified once (classify). One that may pass later is sent again after the
// waits of the transport's back-off, still ahead of those behind it; when the back-off gives up,
// it ends for this session. A refusal for good ends it with one WARNING. A report that ends
// without passing takes with it the later reports of the same messages (their sequences in later
// ACCEPT or READ reports): a later state never reaches the back end before an earlier one. A
// conversation the back end refuses as closed gets no report any more. Main queue only.
class StatusReportQueue {
public:
    using Sequences = std::vector<std::int64_t>;
    // Sends one report naming the sequences; the answer (an error, or none) reaches `answered` on
    // the main queue. False: nothing could be sent, and nothing will answer (the report is
    // dropped, silently).
    using Answered = std::function<void(std::optional<platform::foundation::Error>)>;
    using Send = std::function<bool(const Sequences& sequences, Answered answered)>;
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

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

    // A report of `status` for the sequences of one conversation. `joinable`: a state a message
    // reaches once (ACCEPT, READ), which goes together with others of the same status and is
    // never reported twice; any other report is sent as asked.
    void enqueue(const std::string& conversationUid, const std::string& status, Sequences sequences, bool joinable,
                 Send send, Completion completion, Failure failure);
    // Reports waiting are dropped without a callback, and what was answered is forgotten.
    void reset();
    // How many runs of sequences the conversation's reports of a status hold (queued, under way
    // or answered): what remembering them costs.
    std::size_t rememberedRuns(const std::string& conversationUid, const std::string& status) const;

private:
    struct Waiter {
        Completion completion;
        Failure failure;
    };
    struct Report {
        std::string status;
        Sequences sequences;
        bool joinable = true;
        Send send;
        std::vector<Waiter> waiters;
    };
    // The back-off of a conversation's first report; defined with the queue.
    class Backoff;
    struct Line {
        std::deque<Report> reports;
        bool sending = false;
        // By status, the sequences queued, under way or answered: never reported twice.
        std::map<std::string, SequenceRuns> claimed;
        // The refusal that ended the conversation's reports.
        std::optional<platform::foundation::Error> closed;
        std::shared_ptr<Backoff> backoff;
    };
    // How the first report of a line ends when it did not pass.
    enum class Ending {
        // It may be reported again later: its sequences, and those it takes along, are let go.
        released,
        // Refused for good: its sequences, and those it takes along, stay claimed.
        refused,
    };

    void sendNext(const std::string& conversationUid);
    void answered(const std::string& conversationUid, std::uint64_t generation,
                  const std::optional<platform::foundation::Error>& error);
    // Takes the line's first report off, with the later reports of its messages; the reports
    // that end are returned.
    static std::vector<Report> endFirst(Line& line, Ending ending);
    static void release(Line& line, const std::string& status, const Sequences& sequences);
    static void report(const std::vector<Report>& ended, const std::optional<platform::foundation::Error>& error);

    std::map<std::string, Line> lines_;
    // Answers and retries of an earlier generation (before reset()) are dropped.
    std::uint64_t generation_ = 0;
    std::shared_ptr<StatusReportQueue*> self_;
};

}  // namespace orvanta
