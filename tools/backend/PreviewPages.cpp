/*
 * Serves a fixed set of HTML pages and one JPEG below a common path prefix. The handler that
 * install registers takes the rest of the path as a name, answers the image itself and asks page
 * for the others, where an empty result becomes a 404.
 */
#include "tools/backend/PreviewPages.h"

#include "tools/backend/AgentPhoto.h"

namespace orvanta::backend {

std::string PreviewPages::page(const std::string& name) {
    if (name == "article") {
        // The title and og:title differ, which shows the tag a preview used. The relative image
        // resolves against /preview/article to /preview/image.jpg, which install serves.
        return "<!DOCTYPE html><html><head><title>Article</title>"
               "<meta property=\"og:title\" content=\"Tidewell &amp; the sea\">"
               "<meta property=\"og:description\" content=\"Don't miss the tides\">"
               "<meta property=\"og:site_name\" content=\"Tidewell\">"
               "<meta property=\"og:image\" content=\"image.jpg\">"
               "</head><body><p>An article.</p></body></html>";
    }
    if (name == "named") {
        return "<!DOCTYPE html><html><head>"
               "<meta name=\"title\" content=\"Named page\">"
               "<meta name=\"description\" content=\"Only named meta tags\">"
               "</head><body></body></html>";
    }
    if (name == "plain") return "<!DOCTYPE html><html><head><title>Plain</title></head><body></body></html>";
    return {};
}

void PreviewPages::install(HttpRouter& router) {
    router.addPrefix("GET", PathPrefix, "previewPage", [](const ServiceRequest& request) {
        // Needs a path that starts with the prefix: "/preview/plain" gives "plain", and the bare
        // prefix gives an empty name, which ends as a 404.
        const std::string name = request.path.substr(std::string(PathPrefix).size());
        if (name == "image.jpg") {
            return ServiceReply{200, AgentPhoto::jpeg(AgentPhoto::PreviewPixelSize), "image/jpeg"};
        }
        const std::string html = page(name);
        if (html.empty()) return ServiceReply{404, "<html><body>Not found</body></html>", "text/html"};
        return ServiceReply{200, html, "text/html; charset=utf-8"};
    });
}

}  // namespace orvanta::backend
