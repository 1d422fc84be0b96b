#pragma once

#include "platform/ui/controls/WebView.h"

#include <optional>
#include <string>

namespace orvanta {

// The web view that shows a secure form's page. It remembers the address it was opened for,
// which stays while the page navigates; that address is the key of the open form.
class QVWKWebView : public platform::ui::WebView {
public:
    using WebView::WebView;

    // Nothing until a form is opened in the view.
    std::optional<std::string> rootURL;
};

}  // namespace orvanta
