/*
 * On every text change, looks for a link and asks the service for its preview, then hands the
 * outcome to the delegate. A flag that stopBuilding clears and the next text change sets again
 * decides whether a completed preview is still passed on. The installed factory makes a new
 * builder on each call, all of them over one shared service.
 */
#include "cells/realtime/QVRealTimeLinkPreviewBuilder.h"

#include "foundation/additions/StringAdditions.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/settings/CoreSettings.h"
#include "views/composer/InputTextView.h"

namespace orvanta {

QVRealTimeLinkPreviewBuilder::QVRealTimeLinkPreviewBuilder(std::shared_ptr<RealTimeLinkPreviewService> service)
    : service_(std::move(service)) {}

void QVRealTimeLinkPreviewBuilder::install(std::shared_ptr<RealTimeLinkPreviewService> service) {
    if (!service) {
        // Without a service an empty factory is set, so no builder is made around a null one.
        InputTextView::setLinkPreviewBuilderFactory({});
        return;
    }
    InputTextView::setLinkPreviewBuilderFactory(
        [service] { return std::make_shared<QVRealTimeLinkPreviewBuilder>(service); });
}

std::optional<std::string> QVRealTimeLinkPreviewBuilder::linkPreviewUrl(const std::string& text) {
    if (!CoreSettings::shared().enableLinkPreview) return std::nullopt;
    return StringAdditions::firstURL(text, false);
}

void QVRealTimeLinkPreviewBuilder::inputTextViewDidChange(const std::string& text) {
    // Must be set before the request: the service may answer inside the call, and the completion
    // checks this flag.
    publishLinkPreviewData = true;
    const auto link = linkPreviewUrl(text);
    if (!link) {
        if (auto listener = delegate.lock()) listener->noLinkPreviewData();
        return;
    }
    if (!service_) return;
    // Both callbacks share ownership of the builder, so it lives until the service lets go of
    // them. The delegate is locked only when an answer comes, as the composer may be gone by then.
    auto self = shared_from_this();
    service_->getRealTimeLinkPreviewData(
        *link,
        [self](const std::shared_ptr<RealTimeLinkPreview>& preview, bool isNewURL) {
            if (!self->publishLinkPreviewData) return;
            auto listener = self->delegate.lock();
            if (!listener) return;
            if (preview)
                listener->linkPreviewDataRecieved(preview, isNewURL);
            else
                listener->noLinkPreviewData();
        },
        [self](const platform::foundation::Error&) {
            QVLOG_WARNING("Failed to get link preview data");
            if (auto listener = self->delegate.lock()) listener->noLinkPreviewData();
        });
}

void QVRealTimeLinkPreviewBuilder::stopBuilding() { publishLinkPreviewData = false; }

}  // namespace orvanta
