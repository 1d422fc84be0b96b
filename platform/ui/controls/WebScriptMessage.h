#pragma once

#include "platform/ui/controls/WebView.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace platform::ui {

// What a page's script posted to a named handler: the value as the script gave it (a text, a
// number, an object ...), the frame it came from and the web view that shows the page.
class WebScriptMessage {
public:
    std::string name;
    nlohmann::json body;
    FrameInfo frameInfo;
    std::weak_ptr<WebView> webView;
};

}  // namespace platform::ui
