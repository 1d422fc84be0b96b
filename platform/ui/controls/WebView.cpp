#include "platform/ui/controls/WebView.h"

namespace platform::ui {

void WebView::loadRequest(const WebRequest& request) {
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !d->webViewShouldStartLoad(*this, request)) return;
    requests_.push_back(request);
    loading_ = true;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
}

void WebView::stopLoading() { loading_ = false; }

void WebView::finishLoad(const std::string& documentTitle) {
    if (!loading_) return;
    auto keep = shared_from_this();
    loading_ = false;
    title_ = documentTitle;
    if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(const foundation::Error& error) {
    if (!loading_) return;
    auto keep = shared_from_this();
    loading_ = false;
    if (auto d = delegate.lock()) d->webViewDidFailLoad(*this, error);
}

}  // namespace platform::ui
