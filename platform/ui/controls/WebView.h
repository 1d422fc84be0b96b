#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/views/View.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class ScrollView;
class WebScriptMessage;
class WebView;

// A page load the web view was asked for.
struct WebRequest {
    std::string url;
    double timeoutInterval = 60.0;
};

// Where a page's content comes from: scheme, host and port, as browsers compare them. The
// scheme and host are lower-case; the port is 0 for the scheme's default port.
struct SecurityOrigin {
    std::string protocol;
    std::string host;
    int port = 0;

    // The origin of an absolute URL with a host; nothing for anything else. A backslash ends
    // the host as a slash does and credentials before "@" are not part of it, as in browsers.
    static std::optional<SecurityOrigin> of(std::string_view url);
    bool operator==(const SecurityOrigin&) const = default;
};

// The frame a navigation or a script message belongs to.
struct FrameInfo {
    bool isMainFrame = true;
    WebRequest request;
    SecurityOrigin securityOrigin;
};

// A navigation the page or the host asks for; a target frame of none opens a new window.
struct NavigationAction {
    WebRequest request;
    std::optional<FrameInfo> targetFrame;
};

// The answer a frame received. A status code of none is an answer that is not HTTP (a data or
// file address).
struct NavigationResponse {
    std::string url;
    std::optional<int> statusCode;
    bool isForMainFrame = true;
};

enum class NavigationActionPolicy { cancel, allow };
enum class NavigationResponsePolicy { cancel, allow };

// Callbacks of a web view, on the main queue; every one is optional. A policy decision must be
// answered exactly once, at once or later.
class WebViewDelegate {
public:
    using ActionDecisionHandler = std::function<void(NavigationActionPolicy)>;
    using ResponseDecisionHandler = std::function<void(NavigationResponsePolicy)>;

    virtual ~WebViewDelegate() = default;
    // The simple form of the action decision: whether a request may load.
    virtual bool webViewShouldStartLoad(WebView&, const WebRequest&) { return true; }
    // By default answers what webViewShouldStartLoad says.
    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 ActionDecisionHandler decisionHandler);
    virtual void decidePolicyForNavigationResponse(WebView&, const NavigationResponse&,
                                                   ResponseDecisionHandler decisionHandler) {
        decisionHandler(NavigationResponsePolicy::allow);
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const foundation::Error&) {}
};

// Receives what a page posts to a named script message handler, on the main queue.
class WebScriptMessageHandler {
public:
    virtual ~WebScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(const WebScriptMessage& message) = 0;
};

// Stands in for the platform's web view: it renders no page and runs no script. It records the
// loads and navigations it is asked for and the policy decisions its delegate gives; the host
// (or a test) plays the page's part: the answers a frame receives (navigationResponse), the
// navigations the page starts (navigate), the messages its scripts post (postScriptMessage) and
// the end of a load (finishLoad with the page's document.title, or failLoad).
class WebView : public View {
public:
    using View::View;

    // Error domain and code of a load that a cancelled response decision stopped.
    static constexpr const char* errorDomain = "WebKitErrorDomain";
    static constexpr long frameLoadInterruptedByPolicyChange = 102;

    std::weak_ptr<WebViewDelegate> delegate;

    // Asks the delegate about the main-frame navigation and starts the load when it is allowed.
    void loadRequest(const WebRequest& request);
    void stopLoading();
    bool isLoading() const { return loading_; }
    // The loads that started, in order.
    const std::vector<WebRequest>& requests() const { return requests_; }

    // The address of the main frame: the last main-frame navigation that started, or the
    // address its answer came from. None before any load.
    const std::optional<std::string>& url() const { return url_; }

    // The title of the loaded page, its document.title ("" before any load finished).
    const std::string& documentTitle() const { return title_; }

    // The page's part. A navigation to a frame asks for the action decision; an allowed
    // main-frame one starts a load (a sub-frame's only updates nothing). Each returns the
    // decision, or none while the delegate has not answered.
    std::optional<NavigationActionPolicy> navigate(const NavigationAction& action);
    std::optional<NavigationResponsePolicy> navigationResponse(const NavigationResponse& response);
    void finishLoad(const std::string& documentTitle);
    void failLoad(const foundation::Error& error);

    // Every decision given, in the order given.
    const std::vector<NavigationActionPolicy>& actionDecisions() const { return actionDecisions_; }
    const std::vector<NavigationResponsePolicy>& responseDecisions() const { return responseDecisions_; }

    // Script message handlers by name; the view holds each strongly. Adding a name twice is a
    // programming error (InternalInconsistencyException), as on the real platform.
    void addScriptMessageHandler(std::shared_ptr<WebScriptMessageHandler> handler, const std::string& name);
    void removeScriptMessageHandler(const std::string& name);
    bool hasScriptMessageHandler(const std::string& name) const { return handlers_.contains(name); }
    // A page's script in the frame posting body to the named handler; false when no handler
    // has that name (the page's call fails and nothing is delivered).
    bool postScriptMessage(const std::string& name, const nlohmann::json& body, const FrameInfo& frame);

    // The scroll view that shows the page, made on first use.
    std::shared_ptr<ScrollView> scrollView();

private:
    void startLoad(const WebRequest& request);

    std::vector<WebRequest> requests_;
    std::optional<std::string> url_;
    std::string title_;
    bool loading_ = false;
    std::vector<NavigationActionPolicy> actionDecisions_;
    std::vector<NavigationResponsePolicy> responseDecisions_;
    std::map<std::string, std::shared_ptr<WebScriptMessageHandler>> handlers_;
    std::shared_ptr<ScrollView> scrollView_;
};

}  // namespace platform::ui
