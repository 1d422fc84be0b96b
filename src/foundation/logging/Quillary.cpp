/*
 * Turns one log event into a JSON object written member by member, so the order and layout stay
 * fixed. The constructor takes over the given texts and adds a fresh identifier; appendPrettyJSON
 * then appends the object to the caller's buffer, with its texts escaped by quoted.
 */
#include "foundation/logging/Quillary.h"

#include "platform/foundation/UUID.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, "/" left alone, bytes
// that are not UTF-8 replaced.
std::string quoted(const std::string& text) {
    // Without the replace handler, dump throws on bytes that are not UTF-8. The result carries its
    // own quotes: a"b becomes "a\"b".
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Quillary::Quillary(std::string url, std::string time, std::string logLevel, std::string context, std::string msg,
                   std::string namespace_, std::string accountId, std::string sdkVersion, std::string title,
                   std::optional<std::string> subContext)
    : url(std::move(url)),
      time(std::move(time)),
      logLevel(std::move(logLevel)),
      context(std::move(context)),
      msg(std::move(msg)),
      namespace_(std::move(namespace_)),
      accountId(std::move(accountId)),
      uid(platform::foundation::UUID().uuidString()),
      sdkVersion(std::move(sdkVersion)),
      title(std::move(title)),
      subContext(std::move(subContext)) {}

void Quillary::appendPrettyJSON(std::string& out) const {
    // Adds no quotes or escapes, so value must already be valid JSON text.
    auto member = [&out](const char* name, const std::string& value, bool last = false) {
        out.append("    \"").append(name).append("\" : ").append(value);
        if (!last) out.append(",\n");
    };
    out.append("  {\n");
    member("url", quoted(url));
    member("time", quoted(time));
    member("logLevel", quoted(logLevel));
    member("context", quoted(context));
    member("msg", quoted(msg));
    member("namespace", quoted(namespace_));
    member("accountId", quoted(accountId));
    member("uid", quoted(uid));
    member("sdkVersion", quoted(sdkVersion));
    member("title", quoted(title));
    // An absent value gives the bare word null, while a present text "null" stays in quotes. JSON
    // allows no comma after the last member, hence true.
    member("subContext", subContext ? quoted(*subContext) : std::string("null"), true);
    out.append("\n  }");
}

}  // namespace orvanta
