#pragma once

#include "tools/backend/HttpRouter.h"

#include <string>

namespace orvanta::backend {

// A few web pages with Open Graph tags, and their images, so that link previews can be seen
// end to end against the local back end: GET /preview/article (title, description, site name
// and a relative image), /preview/named (named meta tags only), /preview/plain (no tags),
// /preview/image.jpg.
class PreviewPages {
public:
    PreviewPages() = delete;

    static constexpr const char* PathPrefix = "/preview/";

    static void install(HttpRouter& router);
    // The page's text, or empty for an unknown name.
    static std::string page(const std::string& name);
};

}  // namespace orvanta::backend
