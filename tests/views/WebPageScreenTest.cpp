/*
 * Presents the web page screen on the fixture's root controller and checks which request reaches
 * its web view, which title it shows and which loader notifications it posts. An observer added
 * before any screen appears records those notifications in order, so a finished load reads as
 * true, then false. Loads end when a test calls finishLoad or failLoad, or when the screen is
 * dismissed.
 */
#include "ViewsTestFixture.h"

#include "foundation/constants/QVNotificationName.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Label.h"
#include "views/screens/WEBViewController.h"

#include <gmock/gmock.h>

#include <map>

namespace orvanta {
namespace {

using ::testing::ElementsAre;

class WebPageScreenTest : public testing::ViewsTest {
protected:
    void SetUp() override {
        // The base goes first because it resets the toolkit state, and the observer must exist
        // before show() to catch the first notification.
        ViewsTest::SetUp();
        token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            LOADER, [this](const platform::foundation::Notification& n) {
                // The casts need the exact stored types: another type throws std::bad_any_cast,
                // and a missing key throws std::out_of_range.
                const auto& object = std::any_cast<const std::map<std::string, std::any>&>(n.object);
                loader.push_back(std::any_cast<bool>(object.at("visibility")));
                // Kept as a bare address for comparing identity, so the record does not extend the
                // screen's life. It must not be dereferenced.
                controllers.push_back(
                    std::any_cast<std::shared_ptr<WEBViewController>>(object.at("controller")).get());
            });
        showRoot();
    }
    void TearDown() override {
        // The callback captures `this`, so it has to go before the fixture is destroyed.
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);
        // The base TearDown unregisters nibs but not storyboards.
        platform::ui::Storyboard::unregisterAll();
        ViewsTest::TearDown();
    }
    std::shared_ptr<WEBViewController> show(std::optional<WEBViewController::Data> data) {
        auto board = platform::ui::Storyboard::named("Messaging", bundleIdentifier);
        auto screen = std::dynamic_pointer_cast<WEBViewController>(board->instantiateViewController("WEBViewController"));
        // The data is set before presenting so that the screen has it when it appears; the second
        // of clock time afterwards lets the animated presentation finish.
        screen->data = std::move(data);
        root->present(screen, true);
        advance(1.0);
        return screen;
    }
    platform::foundation::ObserverToken token;
    std::vector<bool> loader;
    std::vector<const void*> controllers;
};

TEST_F(WebPageScreenTest, PageWithoutTitleShowsTheDocumentTitleAfterLoading) {
    auto screen = show(WEBViewController::Data{"https://example.com/help", std::nullopt});
    EXPECT_THAT(loader, ElementsAre(true));
    EXPECT_EQ(controllers.front(), screen.get());
    ASSERT_EQ(screen->webView->requests().size(), 1u);
    EXPECT_EQ(screen->webView->requests()[0].url, "https://example.com/help");
    EXPECT_EQ(screen->webView->requests()[0].timeoutInterval, 60.0);
    // No title was given, so the label stays unset until the document supplies one.
    EXPECT_FALSE(screen->lblTitle->text().has_value());
    screen->webView->finishLoad("Help centre");
    EXPECT_THAT(loader, ElementsAre(true, false));
    EXPECT_EQ(screen->lblTitle->text(), "Help centre");
}

TEST_F(WebPageScreenTest, AGivenTitleShowsAtOnceAndStays) {
    auto screen = show(WEBViewController::Data{"https://example.com", std::string("Terms")});
    EXPECT_EQ(screen->lblTitle->text(), "Terms");
    screen->webView->finishLoad("Other");
    EXPECT_EQ(screen->lblTitle->text(), "Terms");
}

TEST_F(WebPageScreenTest, WithoutDataOnlyTheFirstLoaderIsPosted) {
    auto screen = show(std::nullopt);
    EXPECT_TRUE(screen->webView->requests().empty());
    EXPECT_THAT(loader, ElementsAre(true));
}

TEST_F(WebPageScreenTest, OnlySecurePagesLoadAndTheLoaderAlwaysEnds) {
    // Covers other schemes, text that is no URL, and https without a host, including the
    // single-slash form. Each must still post the closing false, although no request is made.
    for (const char* url : {"http://example.com", "file:///etc/passwd", "javascript:alert(1)", "not a url", "https://",
                            "HTTPS:/x"}) {
        loader.clear();
        auto screen = show(WEBViewController::Data{url, std::nullopt});
        EXPECT_TRUE(screen->webView->requests().empty()) << url;
        EXPECT_THAT(loader, ElementsAre(true, false)) << url;
        // Clears the root for the next round, as each show() presents on the same controller.
        root->dismiss(false);
        advance(1.0);
    }
    // Capital letters in the scheme are accepted, so "HTTPS:/x" above is not refused for its case.
    EXPECT_TRUE(WEBViewController::isLoadable("HTTPS://Example.com/a?b=c"));
}

TEST_F(WebPageScreenTest, AFailedLoadOrLeavingTheScreenEndsTheLoader) {
    auto failing = show(WEBViewController::Data{"https://example.com", std::nullopt});
    failing->webView->failLoad(platform::foundation::Error("WebKitErrorDomain", -1009));
    EXPECT_THAT(loader, ElementsAre(true, false));
    EXPECT_FALSE(failing->lblTitle->text().has_value());
    root->dismiss(false);
    advance(1.0);

    loader.clear();
    auto leaving = show(WEBViewController::Data{"https://example.com", std::nullopt});
    // Leaves while the load is still running. `leaving` keeps the screen alive so that its web
    // view can be inspected afterwards.
    root->dismiss(true);
    advance(1.0);
    EXPECT_THAT(loader, ElementsAre(true, false));
    EXPECT_FALSE(leaving->webView->isLoading());
}

TEST_F(WebPageScreenTest, StaysInPortrait) {
    auto screen = show(std::nullopt);
    EXPECT_FALSE(screen->shouldAutorotate());
    EXPECT_EQ(screen->supportedInterfaceOrientations(), platform::ui::InterfaceOrientationMaskPortrait);
}

}  // namespace
}  // namespace orvanta
