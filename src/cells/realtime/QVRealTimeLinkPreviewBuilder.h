#pragma once

#include "cells/realtime/RealTimeLinkPreviewService.h"
#include "views/composer/RealTimeLinkPreview.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// After every edit of the composer's text, previews the text's first link (e-mail addresses
// left out) through the link-preview service and tells the composer what came: a preview, or
// that there is none. Main queue.
class QVRealTimeLinkPreviewBuilder : public LinkPreviewBuilding,
                                     public std::enable_shared_from_this<QVRealTimeLinkPreviewBuilder> {
public:
    explicit QVRealTimeLinkPreviewBuilder(std::shared_ptr<RealTimeLinkPreviewService> service);

    // Makes every composer that shows the strip build its previews through service.
    static void install(std::shared_ptr<RealTimeLinkPreviewService> service);

    // Whether answers of a pending request may still reach the delegate.
    bool publishLinkPreviewData = true;

    void inputTextViewDidChange(const std::string& text) override;
    void stopBuilding() override;

    // The link to preview in text: none while link previews are switched off.
    static std::optional<std::string> linkPreviewUrl(const std::string& text);

private:
    std::shared_ptr<RealTimeLinkPreviewService> service_;
};

}  // namespace orvanta
