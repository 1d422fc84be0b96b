/*
 * Maps HTTP methods to their request text and back; the reverse lookup compares against rawValue,
 * so both directions agree.
 */
#include "session/http/HTTPMethod.h"

namespace orvanta {

std::string_view rawValue(HTTPMethod method) {
    switch (method) {
    case HTTPMethod::PUT: return "PUT";
    case HTTPMethod::POST: return "POST";
    case HTTPMethod::GET: return "GET";
    }
    // Reached only by a value that is none of the enumerators.
    return "GET";
}

std::optional<HTTPMethod> httpMethodFromRaw(std::string_view text) {
    for (HTTPMethod method : {HTTPMethod::PUT, HTTPMethod::POST, HTTPMethod::GET}) {
        if (rawValue(method) == text) return method;
    }
    return std::nullopt;
}

}  // namespace orvanta
