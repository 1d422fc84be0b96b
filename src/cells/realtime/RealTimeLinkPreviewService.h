#pragma once

#include "platform/foundation/Error.h"
#include "views/composer/RealTimeLinkPreview.h"

#include <functional>
#include <memory>
#include <string>

namespace orvanta {

// What the composer's preview builder needs of the link-preview service: a preview of one
// link. The link of the current preview is answered at once, inside the call, with that
// preview and isNewURL false; any other link cancels what is pending and is answered later on
// the main queue, with a new preview and true, or with a failure.
class RealTimeLinkPreviewService {
public:
    using Completion = std::function<void(const std::shared_ptr<RealTimeLinkPreview>& preview, bool isNewURL)>;
    using Failure = std::function<void(const platform::foundation::Error& error)>;

    virtual ~RealTimeLinkPreviewService() = default;
    virtual void getRealTimeLinkPreviewData(const std::string& url, Completion completion, Failure failure) = 0;
};

}  // namespace orvanta
