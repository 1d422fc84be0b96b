#pragma once

#include "foundation/logging/RemoteLogServices.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class RemoteLogUploader;

// The remote log upload's services in this library: requests through the shared HTTP request
// runner (no retries), the collector's host from the domain service ("quillary").
class QuillaryServices : public RemoteLogServices {
public:
    using VersionProvider = std::function<std::optional<std::string>()>;

    explicit QuillaryServices(VersionProvider sdkVersion = {});

    void httpRequest(const Request& request, Success success, Failure failure) override;
    void lookUpCollectorHost(const std::string& brandID, std::function<void(const std::string& host)> completion,
                             std::function<void(const platform::foundation::Error& error)> failure) override;
    std::optional<std::string> sdkVersion() const override;

    // Makes the remote outlet over these services and plugs it into the shared log manager.
    static std::shared_ptr<RemoteLogUploader> installRemoteLogOutlet(VersionProvider sdkVersion = {});

private:
    VersionProvider sdkVersion_;
};

}  // namespace orvanta
