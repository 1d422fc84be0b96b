#pragma once

#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvanta {

// What the remote log upload needs from the transport and the domain service, which live in
// the session layer above the foundation.
class RemoteLogServices {
public:
    struct Request {
        std::string method = "POST";
        std::string dataPost;
        std::string destination;
        std::map<std::string, std::string> headers;
        bool useCache = true;
    };
    // The parsed answer, or nothing.
    using Success = std::function<void(const std::optional<nlohmann::json>& response)>;
    using Failure = std::function<void(const std::optional<platform::foundation::Error>& error)>;

    virtual ~RemoteLogServices() = default;

    // Sends the request without retries; one handler runs later, on the main queue.
    virtual void httpRequest(const Request& request, Success success, Failure failure) = 0;
    // The log collector's host of a brand.
    virtual void lookUpCollectorHost(const std::string& brandID, std::function<void(const std::string& host)> completion,
                                     std::function<void(const platform::foundation::Error& error)> failure) = 0;
    // The library's version, when it has one.
    virtual std::optional<std::string> sdkVersion() const = 0;
};

}  // namespace orvanta
