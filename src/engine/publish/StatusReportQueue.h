#pragma once

#include "platform/foundation/Error.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The status reports of each conversation leave one at a time, in the order they were asked for:
// a READ never overtakes the ACCEPT of the same message, and a back end that keeps the last report
// sees them in order. A report that got no answer (the network failed) is sent again after a
// growing wait, still ahead of those behind it; one the back end answered, also with a refusal,
// is done and never sent twice. Main queue only.
class StatusReportQueue {
public:
    // Sends the report once; the answer (an error, or none) reaches `answered` on the main queue.
    // False: nothing could be sent, and nothing will answer (the report is dropped, silently).
    using Send = std::function<bool(std::function<void(std::optional<platform::foundation::Error>)> answered)>;
    using Completion = std::function<void()>;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    // Tries per report, and the waits between them: 1, 2, 4, 8 s.
    static constexpr int MaxAttempts = 5;
    static constexpr double FirstRetryDelay = 1.0;

    StatusReportQueue();
    ~StatusReportQueue();
    StatusReportQueue(const StatusReportQueue&) = delete;
    StatusReportQueue& operator=(const StatusReportQueue&) = delete;

    void enqueue(const std::string& conversationUid, Send send, Completion completion, Failure failure);
    // Whether the error says that the report never reached the back end.
    static bool isTransportFailure(const platform::foundation::Error& error);
    // Reports waiting are dropped without a callback.
    void reset();

private:
    struct Report {
        Send send;
        Completion completion;
        Failure failure;
        int attempts = 0;
    };
    struct Line {
        std::deque<Report> reports;
        bool sending = false;
    };

    void sendNext(const std::string& conversationUid);
    void answered(const std::string& conversationUid, std::uint64_t generation,
                  const std::optional<platform::foundation::Error>& error);

    std::map<std::string, Line> lines_;
    // Answers and retries of an earlier generation (before reset()) are dropped.
    std::uint64_t generation_ = 0;
    std::shared_ptr<StatusReportQueue*> self_;
};

}  // namespace orvanta
