/*
 * Loads one https page and tells observers, through LOADER notifications, when to show and hide a
 * loader. viewWillAppear asks for the loader and starts the page; the web view's finish and fail
 * callbacks, or leaving the screen during a load, take the loader away. isLoadable judges both the
 * first address and the later loads the web view asks about.
 */
#include "views/screens/WEBViewController.h"

#include "foundation/constants/QVNotificationName.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URLScheme.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/Label.h"
#include "session/support/URLString.h"

#include <any>
#include <map>

namespace orvanta {

using platform::ui::Rect;

namespace {
constexpr double titleHeight = 44;
}  // namespace

bool WEBViewController::isLoadable(const std::string& url) {
    if (!URLString::isValid(url)) return false;
    const auto rest = platform::foundation::URLScheme::remainder(url, "https");
    if (!rest || rest->size() <= 2 || !rest->starts_with("//")) return false;
    const char host = (*rest)[2];
    return host != '/' && host != '?' && host != '#';
}

void WEBViewController::loadView() {
    const Rect screen = platform::ui::Screen::main().bounds();
    auto root = platform::ui::View::make(screen);
    lblTitle = platform::ui::Label::make(std::nullopt, Rect(0, 0, screen.size.width, titleHeight));
    webView = std::make_shared<platform::ui::WebView>(
        Rect(0, titleHeight, screen.size.width, screen.size.height - titleHeight));
    root->addSubview(lblTitle);
    root->addSubview(webView);
    setView(root);
}

void WEBViewController::viewDidLoad() {
    webView->delegate = std::static_pointer_cast<WEBViewController>(shared_from_this());
}

void WEBViewController::postLoader(bool visible) {
    // std::any gives a value back only under its exact type, so observers must ask for a bool and
    // a shared_ptr to WEBViewController; changing either type here breaks their casts.
    std::map<std::string, std::any> object{{"visibility", visible},
                                           {"controller", std::static_pointer_cast<WEBViewController>(shared_from_this())}};
    platform::foundation::NotificationCenter::defaultCenter().post(LOADER, object);
}

void WEBViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    postLoader(true);
    if (!data) return;
    // A title that is present but empty still counts as given, and webViewDidFinishLoad then
    // leaves it alone.
    if (data->title) lblTitle->setText(data->title);
    if (!isLoadable(data->url)) {
        // Nothing will load, so nothing would ever end the loader.
        postLoader(false);
        return;
    }
    webView->loadRequest({data->url, 60.0});
}

void WEBViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Once the load is over there is nothing to stop, and the loader is left to the finish and
    // fail callbacks.
    if (!webView->isLoading()) return;
    webView->stopLoading();
    postLoader(false);
}

bool WEBViewController::webViewShouldStartLoad(platform::ui::WebView&, const platform::ui::WebRequest& request) {
    return isLoadable(request.url);
}

void WEBViewController::webViewDidFinishLoad(platform::ui::WebView& view) {
    if (!data) return;
    postLoader(false);
    if (!data->title) lblTitle->setText(view.documentTitle());
}

void WEBViewController::webViewDidFailLoad(platform::ui::WebView&, const platform::foundation::Error&) {
    if (data) postLoader(false);
}

// The qualified call reaches the base class's dismiss; the bool cannot be wrapped in a std::any
// and lead back here.
void WEBViewController::dismiss(const std::any&) { ViewController::dismiss(true); }

}  // namespace orvanta
