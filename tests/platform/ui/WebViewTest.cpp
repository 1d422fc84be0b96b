/*
 * Checks how a web view tracks loads, navigation decisions, script messages and origins. The tests
 * play the page's part themselves: they end loads, report responses and post messages. Delegates
 * and handlers record what they are told, and the tests compare those records with the view's own
 * state. A navigation passes through a policy decision before it loads, and that decision may be
 * answered at once or later.
 */
#include "UiTestSupport.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/WebScriptMessage.h"
#include "platform/ui/controls/WebView.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// Writes the delegate calls into one list so their order can be compared. The allow flag is the
// answer to the next load question and can be changed between loads.
struct Journal : WebViewDelegate {
    std::vector<std::string> events;
    bool allow = true;
    bool webViewShouldStartLoad(WebView&, const WebRequest& r) override {
        events.push_back("should:" + r.url);
        return allow;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& v) override { events.push_back("finish:" + v.documentTitle()); }
    void webViewDidFailLoad(WebView&, const foundation::Error&) override { events.push_back("fail"); }
};

TEST(WebViewTest, LoadsAreRecordedAndAnsweredOnceEach) {
    auto web = std::make_shared<WebView>();
    auto journal = std::make_shared<Journal>();
    web->delegate = journal;
    // With no load in progress this is ignored: no event is logged and the title is not set. The
    // second finishLoad below is dropped for the same reason.
    web->finishLoad("nothing loading");
    web->loadRequest({"https://a.example", 60});
    EXPECT_TRUE(web->isLoading());
    web->finishLoad("A");
    web->finishLoad("again");
    web->loadRequest({"https://b.example", 60});
    web->failLoad(foundation::Error("d", 1));
    journal->allow = false;
    // A refused load is asked about but never starts, so it adds a "should" event and no entry in
    // requests, which stays at 2. The title is still "A", since the failed load did not clear it.
    web->loadRequest({"https://c.example", 60});
    EXPECT_EQ(journal->events, (std::vector<std::string>{"should:https://a.example", "start", "finish:A",
                                                         "should:https://b.example", "start", "fail",
                                                         "should:https://c.example"}));
    EXPECT_EQ(web->requests().size(), 2u);
    EXPECT_EQ(web->documentTitle(), "A");
    EXPECT_FALSE(web->isLoading());
}

// A delegate that keeps the decision handlers so a test answers them when it likes.
struct Decider : WebViewDelegate {
    std::vector<ActionDecisionHandler> actions;
    std::vector<ResponseDecisionHandler> responses;
    std::vector<std::string> failures;
    // Storing the handler instead of calling it leaves the decision open, so navigate has no
    // answer to return yet.
    void decidePolicyForNavigationAction(WebView&, const NavigationAction&, ActionDecisionHandler handler) override {
        actions.push_back(std::move(handler));
    }
    void decidePolicyForNavigationResponse(WebView&, const NavigationResponse&, ResponseDecisionHandler handler) override {
        responses.push_back(std::move(handler));
    }
    void webViewDidFailLoad(WebView&, const foundation::Error& error) override {
        failures.push_back(error.domain() + ":" + std::to_string(error.code()));
    }
};

// Builds the frame description for a navigation or message. An address without a usable origin
// gets a default-constructed one instead of failing.
FrameInfo frame(bool main, const std::string& url) {
    return FrameInfo{main, WebRequest{url, 60}, SecurityOrigin::of(url).value_or(SecurityOrigin{})};
}

TEST(WebViewTest, TheMainFrameAddressFollowsItsNavigationsAndAllowedAnswers) {
    auto web = std::make_shared<WebView>();
    EXPECT_FALSE(web->url());
    web->loadRequest({"https://pay.example/form?otk=1", 60});
    // The address changes as soon as the load is requested, before anything finishes.
    EXPECT_EQ(web->url(), "https://pay.example/form?otk=1");

    // A redirect answered for the main frame moves it; a sub-frame's answer does not.
    EXPECT_EQ(web->navigationResponse({"https://pay.example/form/2", 200, true}), NavigationResponsePolicy::allow);
    EXPECT_EQ(web->navigationResponse({"https://cdn.example/frame", 200, false}), NavigationResponsePolicy::allow);
    EXPECT_EQ(web->url(), "https://pay.example/form/2");

    // Navigations the page starts: only an allowed main-frame one loads.
    EXPECT_EQ(web->navigate({{"https://ads.example/", 60}, frame(false, "https://ads.example/")}),
              NavigationActionPolicy::allow);
    // No target frame means the page asked for a new window. The answer is still allow, as no
    // delegate objects, but this view loads nothing and its request count stays at 1.
    EXPECT_EQ(web->navigate({{"https://popup.example/", 60}, std::nullopt}), NavigationActionPolicy::allow);
    EXPECT_EQ(web->requests().size(), 1u);
    // The frame argument describes the frame as it is now; the new address comes from the request.
    web->navigate({{"https://pay.example/done", 60}, frame(true, "https://pay.example/form/2")});
    EXPECT_EQ(web->requests().size(), 2u);
    EXPECT_EQ(web->url(), "https://pay.example/done");
    web->finishLoad("Thank you");
    EXPECT_EQ(web->documentTitle(), "Thank you");
}

TEST(WebViewTest, DecisionsMayComeLaterTakeEffectThenAndAreAnsweredOnlyOnce) {
    auto web = std::make_shared<WebView>();
    auto decider = std::make_shared<Decider>();
    web->delegate = decider;

    // An empty result means the decision is pending. The load begins inside the handler call
    // below, not here.
    EXPECT_EQ(web->navigate({{"https://pay.example/", 60}, frame(true, "https://pay.example/")}), std::nullopt);
    EXPECT_FALSE(web->isLoading());
    ASSERT_EQ(decider->actions.size(), 1u);
    decider->actions[0](NavigationActionPolicy::allow);
    EXPECT_TRUE(web->isLoading());
    // A handler accepts one answer. A second one throws, even when it differs from the first, and
    // is not added to the recorded decisions checked below.
    EXPECT_THROW(decider->actions[0](NavigationActionPolicy::cancel), InternalInconsistencyException);

    // A cancelled main-frame answer stops the load with the policy error; the address stays.
    EXPECT_EQ(web->navigationResponse({"https://pay.example/", 500, true}), std::nullopt);
    ASSERT_EQ(decider->responses.size(), 1u);
    // The allowed load is still running at this point, so refusing its response ends it and
    // reports a failure to the delegate.
    decider->responses[0](NavigationResponsePolicy::cancel);
    EXPECT_THROW(decider->responses[0](NavigationResponsePolicy::allow), InternalInconsistencyException);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(decider->failures, std::vector<std::string>{"WebKitErrorDomain:102"});
    EXPECT_EQ(web->actionDecisions(), std::vector<NavigationActionPolicy>{NavigationActionPolicy::allow});
    EXPECT_EQ(web->responseDecisions(), std::vector<NavigationResponsePolicy>{NavigationResponsePolicy::cancel});

    // A cancelled navigation loads nothing.
    web->navigate({{"https://other.example/", 60}, frame(true, "https://pay.example/")});
    // Each navigation brings its own handler, so this one is at index 1. Refusing it leaves both
    // the request count and the address as they were.
    decider->actions[1](NavigationActionPolicy::cancel);
    EXPECT_EQ(web->requests().size(), 1u);
    EXPECT_EQ(web->url(), "https://pay.example/");
}

struct Inbox : WebScriptMessageHandler {
    std::vector<WebScriptMessage> messages;
    void didReceiveScriptMessage(const WebScriptMessage& message) override { messages.push_back(message); }
};

TEST(WebViewTest, ScriptMessagesReachTheirNamedHandlerWithFrameAndView) {
    auto web = std::make_shared<WebView>();
    auto inbox = std::make_shared<Inbox>();
    web->addScriptMessageHandler(inbox, "onMessage");
    // A name can be registered once; even the same handler is refused a second time.
    EXPECT_THROW(web->addScriptMessageHandler(inbox, "onMessage"), InternalInconsistencyException);

    EXPECT_FALSE(web->postScriptMessage("other", "x", frame(true, "https://pay.example/")));
    // The body is a string that happens to hold JSON. It is delivered as a string and not parsed,
    // unlike the next message, whose body is a real object.
    EXPECT_TRUE(web->postScriptMessage("onMessage", R"({"state":"viewed"})", frame(true, "https://pay.example/")));
    EXPECT_TRUE(web->postScriptMessage("onMessage", nlohmann::json{{"state", 1}}, frame(false, "https://x.example:8443/")));
    ASSERT_EQ(inbox->messages.size(), 2u);
    EXPECT_EQ(inbox->messages[0].name, "onMessage");
    EXPECT_EQ(inbox->messages[0].body, nlohmann::json(R"({"state":"viewed"})"));
    EXPECT_TRUE(inbox->messages[0].frameInfo.isMainFrame);
    // The message holds its view weakly, so it has to be locked before it can be compared.
    EXPECT_EQ(inbox->messages[0].webView.lock(), web);
    EXPECT_TRUE(inbox->messages[1].body.is_object());
    EXPECT_FALSE(inbox->messages[1].frameInfo.isMainFrame);
    EXPECT_EQ(inbox->messages[1].frameInfo.securityOrigin, (SecurityOrigin{"https", "x.example", 8443}));

    // After removal the name is unknown again, and posting returns false as it did for "other".
    web->removeScriptMessageHandler("onMessage");
    EXPECT_FALSE(web->postScriptMessage("onMessage", "x", frame(true, "https://pay.example/")));
}

TEST(WebViewTest, OriginsCompareSchemeHostAndPortAsBrowsersDo) {
    struct Case {
        const char* url;
        std::optional<SecurityOrigin> origin;
    };
    // A port of 0 stands for none given or the scheme's default, so https with :443 equals https
    // without a port. Scheme and host are lowercased. Text before an @ is not part of the host,
    // but a backslash or # ends the host first, so an @ after it has no effect. A missing scheme
    // or host, a port above 65535 or a port with a letter gives no origin.
    const Case cases[] = {
        {"https://Pay.Example/form?otk=1", SecurityOrigin{"https", "pay.example", 0}},
        {"HTTPS://pay.example:443/", SecurityOrigin{"https", "pay.example", 0}},
        {"https://pay.example:8443", SecurityOrigin{"https", "pay.example", 8443}},
        {"http://pay.example/", SecurityOrigin{"http", "pay.example", 0}},
        {"https://pay.example@evil.example/", SecurityOrigin{"https", "evil.example", 0}},
        {"https://pay.example\\@evil.example/", SecurityOrigin{"https", "pay.example", 0}},
        {"https://pay.example#@evil.example/", SecurityOrigin{"https", "pay.example", 0}},
        {"https://[::1]:9000/x", SecurityOrigin{"https", "[::1]", 9000}},
        {"https:///nohost", std::nullopt},
        {"about:blank", std::nullopt},
        {"https://pay.example:99999/", std::nullopt},
        {"https://pay.example:4a/", std::nullopt},
        {"//pay.example/", std::nullopt},
    };
    // The address is printed with a failure to show which row of the table broke.
    for (const auto& c : cases) EXPECT_EQ(SecurityOrigin::of(c.url), c.origin) << c.url;
}

TEST(WebViewTest, ThePageScrollViewIsOneSubviewMadeOnce) {
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 480));
    const auto scroll = web->scrollView();
    // Repeated calls must return the same object, so settings made on the scroll view are not
    // lost. It sits directly under the web view and has its full height.
    EXPECT_EQ(web->scrollView(), scroll);
    EXPECT_EQ(scroll->superview().get(), web.get());
    EXPECT_EQ(scroll->frame().size.height, 480);
}

}  // namespace
}  // namespace platform::ui
