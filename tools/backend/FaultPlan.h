#pragma once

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
    };

    void add(const std::string& endpoint, Fault fault, int count);
    // The next arranged answer for the endpoint, consumed.
    std::optional<Fault> take(const std::string& endpoint);
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<Fault>> faults_;
};

}  // namespace orvanta::backend
