#include "UiTestSupport.h"

#include "platform/ui/controls/WebView.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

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
    web->finishLoad("nothing loading");
    web->loadRequest({"https://a.example", 60});
    EXPECT_TRUE(web->isLoading());
    web->finishLoad("A");
    web->finishLoad("again");
    web->loadRequest({"https://b.example", 60});
    web->failLoad(foundation::Error("d", 1));
    journal->allow = false;
    web->loadRequest({"https://c.example", 60});
    EXPECT_EQ(journal->events, (std::vector<std::string>{"should:https://a.example", "start", "finish:A",
                                                         "should:https://b.example", "start", "fail",
                                                         "should:https://c.example"}));
    EXPECT_EQ(web->requests().size(), 2u);
    EXPECT_EQ(web->documentTitle(), "A");
    EXPECT_FALSE(web->isLoading());
}

}  // namespace
}  // namespace platform::ui
