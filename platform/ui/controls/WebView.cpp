/*
 * Models the navigation of a web view without fetching anything itself: it asks the delegate for
 * decisions, records them and tracks URL, title and loading state. loadRequest goes through
 * navigate, and an allowed main-frame action reaches startLoad. The host then reports progress
 * through navigationResponse and ends the load with finishLoad or failLoad, which act just while a
 * load is running. Delegates may answer a decision later, but just once. Script messages are
 * passed to handlers registered by name.
 */
#include "platform/ui/controls/WebView.h"

#include "platform/foundation/URLScheme.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/WebScriptMessage.h"

#include <cctype>

namespace platform::ui {

namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int defaultPort(const std::string& scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    // 0 means that no default port is known for the scheme.
    return 0;
}

// Wraps a decision handler so that it acts once; a second answer is the caller's bug, as the
// real platform reports it.
template <typename Policy>
std::function<void(Policy)> once(std::function<void(Policy)> act) {
    // Shared, because a std::function may be copied and all copies must count as one answer. The
    // flag is set before act runs, so an answer given from within act also counts as a second one.
    auto answered = std::make_shared<bool>(false);
    return [answered, act = std::move(act)](Policy policy) {
        if (*answered) throw InternalInconsistencyException("a navigation policy decision was answered twice");
        *answered = true;
        act(policy);
    };
}

}  // namespace

std::optional<SecurityOrigin> SecurityOrigin::of(std::string_view url) {
    auto scheme = foundation::URLScheme::of(url);
    if (!scheme) return std::nullopt;
    auto rest = url.substr(scheme->size() + 1);
    // A backslash counts as a slash, as browsers treat it in web URLs; otherwise the host found
    // here could differ from theirs.
    const auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() < 2 || !isSlash(rest[0]) || !isSlash(rest[1])) return std::nullopt;
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/\\?#");
    auto authority = rest.substr(0, end);
    // Cuts at the last '@', so for "a@b@c" the host is "c" and the rest is user information.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address has colons of its own, so a port is looked for just behind the closing
    // bracket: "[::1]:8080" gives host "[::1]" and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        if (std::iscntrl(static_cast<unsigned char>(c)) || c == ' ' || c == '%') return std::nullopt;
    }

    SecurityOrigin origin;
    origin.protocol = std::move(*scheme);
    origin.host = lowercased(host);
    if (!port.empty()) {
        // Five digits keep the number at 99999 or less, so it cannot overflow an int before the
        // range check.
        if (port.size() > 5) return std::nullopt;
        int number = 0;
        for (const char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number > 65535) return std::nullopt;
        origin.port = number == defaultPort(origin.protocol) ? 0 : number;
    }
    return origin;
}

void WebViewDelegate::decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                      ActionDecisionHandler decisionHandler) {
    // Delegates that do not override this method are asked the yes-or-no question instead and
    // answer at once.
    decisionHandler(webViewShouldStartLoad(webView, action.request) ? NavigationActionPolicy::allow
                                                                    : NavigationActionPolicy::cancel);
}

void WebView::loadRequest(const WebRequest& request) {
    FrameInfo mainFrame;
    mainFrame.isMainFrame = true;
    mainFrame.request = request;
    // The origin is that of the page shown now, not of the requested one; before the first load it
    // stays empty.
    if (url_) mainFrame.securityOrigin = SecurityOrigin::of(*url_).value_or(SecurityOrigin{});
    navigate(NavigationAction{request, mainFrame});
}

std::optional<NavigationActionPolicy> WebView::navigate(const NavigationAction& action) {
    auto keep = std::static_pointer_cast<WebView>(shared_from_this());
    std::optional<NavigationActionPolicy> decided;
    std::weak_ptr<WebView> weakSelf = keep;
    // Worked out now, because the answer may come after the action is gone. An action for a
    // subframe, or without a target frame, has its decision recorded but starts no load.
    const bool startsLoad = action.targetFrame && action.targetFrame->isMainFrame;
    auto handler = once<NavigationActionPolicy>([weakSelf, request = action.request,
                                                 startsLoad](NavigationActionPolicy policy) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->actionDecisions_.push_back(policy);
        if (policy == NavigationActionPolicy::allow && startsLoad) self->startLoad(request);
    });
    // Records the answer for the caller only while this call runs.
    auto inCall = std::make_shared<bool>(true);
    // decided is a local captured by reference, so a late answer must not write to it. inCall is
    // shared with the handler's copies and turns false when this call ends; a late allow still
    // starts the load.
    auto answer = [handler, inCall, &decided](NavigationActionPolicy policy) {
        if (*inCall) decided = policy;
        handler(policy);
    };
    if (auto d = delegate.lock()) {
        d->decidePolicyForNavigationAction(*this, action, answer);
    } else {
        answer(NavigationActionPolicy::allow);
    }
    *inCall = false;
    // Empty when the delegate has not answered yet.
    return decided;
}

void WebView::startLoad(const WebRequest& request) {
    auto keep = shared_from_this();
    // The state is complete before the delegate is told, so it already sees the new URL and
    // isLoading state.
    requests_.push_back(request);
    loading_ = true;
    url_ = request.url;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
}

std::optional<NavigationResponsePolicy> WebView::navigationResponse(const NavigationResponse& response) {
    auto keep = std::static_pointer_cast<WebView>(shared_from_this());
    std::optional<NavigationResponsePolicy> decided;
    std::weak_ptr<WebView> weakSelf = keep;
    auto handler = once<NavigationResponsePolicy>([weakSelf, response](NavigationResponsePolicy policy) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->responseDecisions_.push_back(policy);
        // Responses for subframes are recorded but change neither the URL nor the load.
        if (!response.isForMainFrame) return;
        if (policy == NavigationResponsePolicy::allow) {
            // Takes the response's URL, which may differ from the requested one, as after a
            // redirect. The load goes on until finishLoad or failLoad.
            self->url_ = response.url;
        } else if (self->loading_) {
            // Refusing the response ends a running load as a failure; if it was stopped before the
            // answer came, nothing is reported.
            self->failLoad(foundation::Error(errorDomain, frameLoadInterruptedByPolicyChange));
        }
    });
    auto inCall = std::make_shared<bool>(true);
    auto answer = [handler, inCall, &decided](NavigationResponsePolicy policy) {
        if (*inCall) decided = policy;
        handler(policy);
    };
    if (auto d = delegate.lock()) {
        d->decidePolicyForNavigationResponse(*this, response, answer);
    } else {
        answer(NavigationResponsePolicy::allow);
    }
    *inCall = false;
    return decided;
}

// Tells the delegate nothing, and a finishLoad or failLoad that comes afterwards is ignored.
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

void WebView::addScriptMessageHandler(std::shared_ptr<WebScriptMessageHandler> handler, const std::string& name) {
    // A name has to be removed before it can be given to another handler.
    if (handlers_.contains(name)) {
        throw InternalInconsistencyException("a script message handler named \"" + name + "\" was already added");
    }
    handlers_[name] = std::move(handler);
}

void WebView::removeScriptMessageHandler(const std::string& name) { handlers_.erase(name); }

bool WebView::postScriptMessage(const std::string& name, const nlohmann::json& body, const FrameInfo& frame) {
    const auto found = handlers_.find(name);
    if (found == handlers_.end() || !found->second) return false;
    // Own reference: the handler may remove itself while it runs, which would otherwise destroy it
    // in the middle of its call.
    auto handler = found->second;
    WebScriptMessage message;
    message.name = name;
    message.body = body;
    message.frameInfo = frame;
    message.webView = std::static_pointer_cast<WebView>(shared_from_this());
    handler->didReceiveScriptMessage(message);
    return true;
}

std::shared_ptr<ScrollView> WebView::scrollView() {
    // Created at the first request and kept, with the size the web view has at that moment.
    if (!scrollView_) {
        scrollView_ = std::make_shared<ScrollView>(Rect(Point{0, 0}, bounds().size));
        addSubview(scrollView_);
    }
    return scrollView_;
}

}  // namespace platform::ui
