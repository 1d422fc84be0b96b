/*
 * Turns HTML fragments into plain text in two independent ways. decode wraps the fragment in a
 * document, lets libxml2 parse it and collects the text of the body. decodeCharacterReferences
 * leaves markup alone and makes one pass over the text, using referenced to resolve what stands
 * between "&" and ";" and appendUtf8 to write the result.
 */
#include "linkpreview/HtmlTextDecoder.h"

#include "platform/foundation/HexDigit.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <mutex>

namespace orvanta {

namespace {

// Writes the lead byte and then six bits per following byte. U+00E9 becomes C3 A9, U+20AC becomes
// E2 82 AC and U+1F600 becomes F0 9F 98 80.
void appendUtf8(std::string& out, char32_t cp) {
    // No character for a zero, a surrogate or a number past Unicode: the replacement character.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The character of the reference between "&" and ";" (body), if it names one.
std::optional<char32_t> referenced(std::string_view body) {
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        char32_t value = 0;
        for (const char c : digits) {
            const int digit = hex ? platform::foundation::hexDigitValue(static_cast<unsigned char>(c))
                                  : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0) return std::nullopt;
            // Past Unicode already: the rest of the digits cannot bring it back.
            if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        return value;
    }
    if (body.empty() || body.size() > 32) return std::nullopt;
    // The lookup needs zero-terminated text, which a string_view does not guarantee.
    const std::string name(body);
    if (const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) {
        return static_cast<char32_t>(entity->value);
    }
    return std::nullopt;
}

}  // namespace

std::string HtmlTextDecoder::decodeCharacterReferences(std::string_view text) {
    std::string out;
    // A decoded reference is shorter than its spelling, so this one reservation is enough.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto amp = text.find('&', at);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(at, amp - at));
        // A reference is short: a longer run before ";" is no reference, and bounding the look
        // ahead keeps the pass linear.
        const auto window = text.substr(amp + 1, 40);
        const auto semicolon = window.find(';');
        const auto character = semicolon == std::string_view::npos ? std::nullopt : referenced(window.substr(0, semicolon));
        if (character) {
            appendUtf8(out, *character);
            // Skips the "&", the body and the ";". In "a&amp;b" amp is 1 and semicolon is 3, so
            // reading resumes at 6, the "b". The decoded "&" is not read again, so "&amp;lt;"
            // gives "&lt;".
            at = amp + 2 + semicolon;
        } else {
            // Only the "&" is passed over, so a reference that starts inside the failed run is
            // still found: "&x&amp;" gives "&x&".
            out += '&';
            at = amp + 1;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::optional<std::string> HtmlTextDecoder::decode(std::string_view html) {
    // The bound also keeps the document size below within the int that libxml2 takes.
    if (html.size() > maxInputBytes) return std::nullopt;
    static std::once_flag once;
    // Sets up libxml2's global state once, even when several threads make their first call
    // together.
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
            // The content is the text of the nodes joined without separators, so
            // "<p>a</p><p>b</p>" gives "ab". It is copied because libxml2 allocated the buffer,
            // which must go back through xmlFree.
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
