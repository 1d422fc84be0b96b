/*
 * Turns a numeric HTTP status into a short lower-case English phrase. Codes with wording of their
 * own are matched first, and the hundred a code falls in decides for the rest. It keeps no state
 * and has a phrase for every number.
 */
#include "files/transport/HTTPStatusText.h"

namespace orvanta {

std::string HTTPStatusText::localizedString(long statusCode) {
    switch (statusCode) {
    case 100: return "continue";
    case 101: return "switching protocols";
    // "no error" belongs to 200 alone; an unlisted 2xx code such as 226 gets "success" from the
    // ranges below.
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    // Reached only by codes the switch does not list: 418 leaves through default and becomes
    // "client error", 306 becomes "redirected". The upper bounds are exclusive, so 400 can never
    // count as a redirect.
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    // Numbers outside 100 to 599, zero and negatives included, share the text of an unlisted 5xx
    // code, so the phrase alone does not tell them apart.
    return "server error";
}

}  // namespace orvanta
