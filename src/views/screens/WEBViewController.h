#pragma once

#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/WebView.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class Label;
}

namespace orvanta {

// A portrait-only screen that loads one web page under a title: the one it was given, or
// else the page's own title. It announces its loading to the host through "loader".
class WEBViewController : public platform::ui::ViewController, public platform::ui::WebViewDelegate {
public:
    struct Data {
        std::string url;
        std::optional<std::string> title;
    };

    std::shared_ptr<platform::ui::WebView> webView;
    std::shared_ptr<platform::ui::Label> lblTitle;
    std::optional<Data> data;

    using ViewController::dismiss;
    // The close control's action.
    void dismiss(const std::any& sender);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return platform::ui::InterfaceOrientationMaskPortrait; }
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::ui::InterfaceOrientation::portrait;
    }

    bool webViewShouldStartLoad(platform::ui::WebView&, const platform::ui::WebRequest& request) override;
    void webViewDidFinishLoad(platform::ui::WebView&) override;
    void webViewDidFailLoad(platform::ui::WebView&, const platform::foundation::Error&) override;

    // Only secure web pages are shown: no local files, no script addresses.
    static bool isLoadable(const std::string& url);

private:
    void postLoader(bool visible);
};

}  // namespace orvanta
