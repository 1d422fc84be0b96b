#pragma once

#include "platform/foundation/Error.h"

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
// status is not reported again (the caller hears the outcome of the report that carries it). A
// report that got no answer (the network failed) is sent again after a growing wait, still ahead
// of those behind it; one the back end answered, also with a refusal, is done. A conversation the
// back end refuses as closed gets no report any more. Main queue only.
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

    // Tries per report, and the waits between them: 1, 2, 4, 8 s.
    static constexpr int MaxAttempts = 5;
    static constexpr double FirstRetryDelay = 1.0;

    StatusReportQueue();
    ~StatusReportQueue();
    StatusReportQueue(const StatusReportQueue&) = delete;
    StatusReportQueue& operator=(const StatusReportQueue&) = delete;

    // A report of `status` for the sequences of one conversation. `joinable`: a state a message
    // reaches once (ACCEPT, READ), which goes together with others of the same status and is
    // never reported twice; any other report is sent as asked.
    void enqueue(const std::string& conversationUid, const std::string& status, Sequences sequences, bool joinable,
                 Send send, Completion completion, Failure failure);
    // Whether the error says that the report never reached the back end.
    static bool isTransportFailure(const platform::foundation::Error& error);
    // Whether the back end refused the report for good: the conversation is closed (409).
    static bool isClosedConversationRefusal(const platform::foundation::Error& error);
    // Reports waiting are dropped without a callback, and what was answered is forgotten.
    void reset();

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
        int attempts = 0;
    };
    struct Line {
        std::deque<Report> reports;
        bool sending = false;
        // By status, the sequences queued, under way or answered: never reported twice.
        std::map<std::string, std::set<std::int64_t>> claimed;
        // The refusal that ended the conversation's reports.
        std::optional<platform::foundation::Error> closed;
    };

    void sendNext(const std::string& conversationUid);
    void answered(const std::string& conversationUid, std::uint64_t generation,
                  const std::optional<platform::foundation::Error>& error);
    static void release(Line& line, const Report& report);

    std::map<std::string, Line> lines_;
    // Answers and retries of an earlier generation (before reset()) are dropped.
    std::uint64_t generation_ = 0;
    std::shared_ptr<StatusReportQueue*> self_;
};

}  // namespace orvanta
