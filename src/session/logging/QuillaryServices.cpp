/*
 * Serves the remote log upload from the session's shared objects: a log request is repacked as a
 * QVHTTPRequestModel for the shared request runner, and a host lookup goes to the shared
 * NDRSManager, both handing the caller's callbacks straight on. installRemoteLogOutlet wires these
 * services into an uploader and the uploader into the log manager.
 */
#include "session/logging/QuillaryServices.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/RemoteLogUploader.h"
#include "session/http/HTTPMethod.h"
#include "session/http/HttpRequestRunner.h"
#include "session/ndrs/NDRSManager.h"

#include <nlohmann/json.hpp>

namespace orvanta {

QuillaryServices::QuillaryServices(VersionProvider sdkVersion) : sdkVersion_(std::move(sdkVersion)) {}

void QuillaryServices::httpRequest(const Request& request, Success success, Failure failure) {
    // A method text that httpMethodFromRaw does not know goes out as POST.
    QVHTTPRequestModel model(httpMethodFromRaw(request.method).value_or(HTTPMethod::POST), request.dataPost,
                             request.destination, request.headers, request.useCache, std::nullopt);
    HttpRequestRunner::shared().httpRequest(model, std::move(success), std::move(failure));
}

void QuillaryServices::lookUpCollectorHost(const std::string& brandID,
                                           std::function<void(const std::string& host)> completion,
                                           std::function<void(const platform::foundation::Error& error)> failure) {
    NDRSManager::instance().getNDRSDomain(brandID, NDRSService::quillary, std::move(completion), std::move(failure));
}

std::optional<std::string> QuillaryServices::sdkVersion() const {
    // Calling an empty std::function throws, so the default, empty provider is tested first and
    // gives no version.
    return sdkVersion_ ? sdkVersion_() : std::nullopt;
}

std::shared_ptr<RemoteLogUploader> QuillaryServices::installRemoteLogOutlet(VersionProvider sdkVersion) {
    auto uploader = std::make_shared<RemoteLogUploader>(std::make_shared<QuillaryServices>(std::move(sdkVersion)));
    LogsManager::instance().setRemoteOutlet(uploader);
    return uploader;
}

}  // namespace orvanta
