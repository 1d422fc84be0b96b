#pragma once

#include "cells/realtime/RealTimeLinkPreviewService.h"

#include <memory>

namespace orvanta {

struct QVLinkPreview;

// The link-preview manager as the composer's preview builder uses it. Each preview the manager
// keeps is handed on as one strip preview, the same object for as long as the manager answers
// with the same preview, and the preview's picture reaches it when its download ends.
class LinkPreviewManagerService : public RealTimeLinkPreviewService,
                                  public std::enable_shared_from_this<LinkPreviewManagerService> {
public:
    void getRealTimeLinkPreviewData(const std::string& url, Completion completion, Failure failure) override;

    // The strip preview of one of the manager's previews; nothing for nothing.
    std::shared_ptr<RealTimeLinkPreview> stripPreview(const std::shared_ptr<QVLinkPreview>& preview);

private:
    std::weak_ptr<QVLinkPreview> source_;
    std::shared_ptr<RealTimeLinkPreview> shown_;
};

}  // namespace orvanta
