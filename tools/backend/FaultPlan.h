#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::backend {

// Answers that tests arrange in advance: the next requests to an endpoint get the given status
// and body instead of the service's answer (a failing discovery, an unsubscribe with
// "Success" false, a broken body, a body cut short ...). Thread-safe.
class FaultPlan {
public:
    struct Fault {
        int status = 500;
        std::string body;
        std::string contentType = "application/json";
        // The service's own answer, its full length announced but the connection closed halfway
        // through the body (status and body above are not used).
        bool cutBody = false;
        // The answer is held back until the faults are cleared or the back end stops: a silent
        // back end as the client sees it. With status 200 it is the service's own answer, held
        // once the request was served (recorded, echoed); otherwise the arranged one, the request
        // left unserved.
        bool stallAnswer = false;
    };

    void add(const std::string& endpoint, Fault fault, int count);
    // The next arranged answer for the endpoint, consumed.
    std::optional<Fault> take(const std::string& endpoint);
    // Also lets the answers held back go.
    void clear();
    // Returns once the answers held back are let go (at most a few minutes).
    void holdAnswer();
    // Lets every answer held back go, now and from now on (the back end stops).
    void releaseHeldAnswers();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t releases_ = 0;
    bool stopping_ = false;
    std::map<std::string, std::deque<Fault>> faults_;
};

}  // namespace orvanta::backend
