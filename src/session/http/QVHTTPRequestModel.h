#pragma once

#include "session/http/HTTPMethod.h"
#include "session/http/QVHTTPRequestRetryModel.h"

#include <map>
#include <optional>
#include <string>

namespace orvanta {

// One generic HTTP request: what HTTPRequestOperation sends.
struct QVHTTPRequestModel {
    HTTPMethod httpMethod = HTTPMethod::GET;
    // The body as text; when present its UTF-8 bytes are sent (the empty text: an empty body).
    std::optional<std::string> dataPost;
    // The URL as text, used as it is.
    std::string destination;
    std::optional<std::map<std::string, std::string>> headers;
    // true: the protocol's cache rules apply; false: every cache is ignored.
    bool useCache = true;
    // Absent: a failed attempt is never repeated.
    std::optional<QVHTTPRequestRetryModel> retry;

    QVHTTPRequestModel() = default;
    QVHTTPRequestModel(HTTPMethod httpMethod, std::string dataPost, std::string destination,
                       std::optional<std::map<std::string, std::string>> headers, bool useCache,
                       std::optional<QVHTTPRequestRetryModel> retry)
        : httpMethod(httpMethod),
          dataPost(std::move(dataPost)),
          destination(std::move(destination)),
          headers(std::move(headers)),
          useCache(useCache),
          retry(std::move(retry)) {}
};

}  // namespace orvanta
