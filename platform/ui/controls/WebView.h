#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/views/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class WebView;

// A page load the web view was asked for.
struct WebRequest {
    std::string url;
    double timeoutInterval = 60.0;
};

// Callbacks of a web view, on the main queue; every one is optional.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView&, const WebRequest&) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const foundation::Error&) {}
};

// Stands in for the platform's web view: it renders no page and runs no script. It records
// the loads it is asked for; the host (or a test) answers each with finishLoad (giving the
// page's document title) or failLoad.
class WebView : public View {
public:
    using View::View;

    std::weak_ptr<WebViewDelegate> delegate;

    // Starts a load unless the delegate refuses it.
    void loadRequest(const WebRequest& request);
    void stopLoading();
    bool isLoading() const { return loading_; }
    const std::vector<WebRequest>& requests() const { return requests_; }

    // The title of the loaded page ("" before any load finished).
    const std::string& documentTitle() const { return title_; }

    // The answers of the page being loaded.
    void finishLoad(const std::string& documentTitle);
    void failLoad(const foundation::Error& error);

private:
    std::vector<WebRequest> requests_;
    std::string title_;
    bool loading_ = false;
};

}  // namespace platform::ui
