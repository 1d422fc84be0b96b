#pragma once

#include "tools/backend/ServiceRequest.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::backend {

class FaultPlan;
class RequestJournal;

// Finds the handler of a request by method and exact path (or path prefix), answers unknown
// paths with 404 and wrong methods with 405, turns refusals (ApiError) into a 4xx answer whose
// JSON carries "Success": false and the reason, serves faults that tests arranged, and records
// every request in the journal.
class HttpRouter {
public:
    using Handler = std::function<ServiceReply(const ServiceRequest&)>;

    HttpRouter(RequestJournal& journal, FaultPlan& faults);

    // endpoint names the route in the journal and for faults; routes whose name begins with
    // "control" never serve faults.
    void add(const std::string& method, const std::string& path, const std::string& endpoint, Handler handler);
    void addPrefix(const std::string& method, const std::string& prefix, const std::string& endpoint,
                   Handler handler);

    ServiceReply dispatch(const ServiceRequest& request) const;

    static ServiceReply json(int status, const std::string& body);

private:
    struct Route {
        std::string endpoint;
        Handler handler;
    };
    const Route* find(const std::string& method, const std::string& path, bool& pathKnown) const;

    RequestJournal& journal_;
    FaultPlan& faults_;
    std::map<std::pair<std::string, std::string>, Route> exact_;  // (method, path)
    std::vector<std::pair<std::pair<std::string, std::string>, Route>> prefixes_;
};

}  // namespace orvanta::backend
