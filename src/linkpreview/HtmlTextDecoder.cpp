#include "linkpreview/HtmlTextDecoder.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>

namespace orvanta {

std::optional<std::string> HtmlTextDecoder::decode(std::string_view html) {
    if (html.size() > maxInputBytes) return std::nullopt;
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    if (html.empty()) return std::string();
    // The fragment goes into a body of its own so that text before any tag is kept as text.
    const std::string document = "<html><head><meta charset=\"utf-8\"></head><body>" + std::string(html) +
                                 "</body></html>";
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    htmlDocPtr doc = htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", options);
    if (!doc) return std::nullopt;
    std::optional<std::string> text;
    if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
        xmlNodePtr body = nullptr;
        for (xmlNodePtr child = root->children; child && !body; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && child->name && std::string_view(reinterpret_cast<const char*>(child->name)) == "body") {
                body = child;
            }
        }
        if (!body) {
            text = std::string();
        } else if (xmlChar* content = xmlNodeGetContent(body)) {
            text = std::string(reinterpret_cast<const char*>(content));
            xmlFree(content);
        } else {
            text = std::string();
        }
    }
    xmlFreeDoc(doc);
    return text;
}

}  // namespace orvanta
