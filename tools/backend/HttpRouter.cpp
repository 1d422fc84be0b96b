/*
 * Takes a request from route lookup to a journaled reply. dispatch finds the route, lets an
 * arranged fault replace or change the handler's answer, and turns exceptions into JSON errors, so
 * refusals and failures of a handler leave by the same path as normal replies. The journal entry
 * is written before a stalled answer is held and before the log line. Routes are read without a
 * lock, so they must all be added before requests are dispatched from several threads.
 */
#include "tools/backend/HttpRouter.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/FaultPlan.h"
#include "tools/backend/ProtocolMessages.h"
#include "tools/backend/RequestJournal.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>

namespace orvanta::backend {

namespace {

// Text from outside as one printable log line.
std::string printable(std::string text) {
    // Control bytes, line breaks among them, become '?', so one request cannot spread over several
    // log lines. Bytes from 0x80 up pass unchanged.
    for (auto& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return text;
}

}  // namespace

HttpRouter::HttpRouter(RequestJournal& journal, FaultPlan& faults) : journal_(journal), faults_(faults) {}

void HttpRouter::add(const std::string& method, const std::string& path, const std::string& endpoint,
                     Handler handler) {
    // Adding the same method and path again replaces the earlier route.
    exact_[{method, path}] = Route{endpoint, std::move(handler)};
}

void HttpRouter::addPrefix(const std::string& method, const std::string& prefix, const std::string& endpoint,
                           Handler handler) {
    // Prefixes are kept in the order they were added, and the first match wins, so a longer prefix
    // must be added before a shorter one that covers it.
    prefixes_.push_back({{method, prefix}, Route{endpoint, std::move(handler)}});
}

ServiceReply HttpRouter::json(int status, const std::string& body) { return ServiceReply{status, body, "application/json"}; }

// Exact paths are tried before prefixes. pathKnown reports a path that matched under some method:
// with only GET added for "/a", a POST to "/a" returns null with pathKnown true, which dispatch
// answers with 405 instead of 404.
const HttpRouter::Route* HttpRouter::find(const std::string& method, const std::string& path, bool& pathKnown) const {
    pathKnown = false;
    for (const auto& [key, route] : exact_) {
        if (key.second != path) continue;
        pathKnown = true;
        if (key.first == method) return &route;
    }
    for (const auto& [key, route] : prefixes_) {
        if (path.compare(0, key.second.size(), key.second) != 0) continue;
        pathKnown = true;
        if (key.first == method) return &route;
    }
    return nullptr;
}

ServiceReply HttpRouter::dispatch(const ServiceRequest& request) const {
    // HEAD is answered like GET without a body by the HTTP server.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    bool pathKnown = false;
    const Route* route = find(method, request.path, pathKnown);
    RequestJournal::Entry entry;
    entry.method = request.method;
    entry.path = request.path;
    for (const auto& [name, value] : request.params) entry.params.emplace(name, value);

    ServiceReply reply;
    std::string reason;
    bool stalled = false;
    try {
        if (!route) {
            throw ApiError(pathKnown ? 405 : 404, pathKnown ? "method " + request.method + " is not allowed here"
                                                            : "no such endpoint: " + request.path);
        }
        entry.endpoint = route->endpoint;
        // Control routes do not even look for a fault, so tests can still reach them while faults
        // are queued.
        const bool isControl = route->endpoint.rfind("control", 0) == 0;
        if (auto fault = isControl ? std::nullopt : faults_.take(route->endpoint)) {
            if (fault->cutBody) {
                reply = route->handler(request);
                // The body stays whole and only the cut position is set: 101 bytes are cut at 50.
                reply.cutAt = reply.body.size() / 2;
            } else if (fault->stallAnswer) {
                // If the handler throws here, stalled stays false and the refusal is sent without
                // being held.
                reply = fault->status == 200 ? route->handler(request)
                                             : ServiceReply{fault->status, fault->body, fault->contentType};
                stalled = true;
            } else {
                reply = ServiceReply{fault->status, fault->body, fault->contentType};
            }
            reason = "arranged fault";
        } else {
            reply = route->handler(request);
        }
    } catch (const ApiError& refused) {
        reason = refused.reason();
        reply = json(refused.status(), platform::foundation::json::stringify(
                                           ProtocolMessages::error(refused.status(), refused.reason())));
    } catch (const std::exception&) {
        // The exception's own text goes neither to the client nor to the journal; both get only
        // the general reason.
        reason = "internal error";
        reply = json(500, platform::foundation::json::stringify(ProtocolMessages::error(500, reason)));
    }
    entry.status = reply.status;
    entry.reason = reason;
    // Recorded before the hold, so a test can see the request in the journal while its client
    // still waits.
    journal_.record(std::move(entry));
    if (stalled) faults_.holdAnswer();
    // Paths only: queries may hold signatures.
    std::fprintf(stderr, "orvanta_backend: %s %s -> %d%s%s\n", printable(request.method).c_str(),
                 printable(request.path).c_str(), reply.status, reason.empty() ? "" : " ", printable(reason).c_str());
    return reply;
}

}  // namespace orvanta::backend
