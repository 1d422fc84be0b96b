#pragma once

#include <optional>
#include <string>

namespace orvanta {

// One event for the remote log collector. Its JSON object lists the fields in this order.
class Quillary {
public:
    Quillary(std::string url, std::string time, std::string logLevel, std::string context, std::string msg,
             std::string namespace_, std::string accountId, std::string sdkVersion, std::string title,
             std::optional<std::string> subContext);

    std::string url;
    std::string time;
    std::string logLevel;
    std::string context;
    std::string msg;
    // JSON member "namespace".
    std::string namespace_;
    std::string accountId;
    // A new random UUID text, made by the record itself.
    std::string uid;
    std::string sdkVersion;
    std::string title;
    // null in JSON when absent.
    std::optional<std::string> subContext;

    // Appends the record as an element of a pretty-printed array: "  {", then one line per
    // member, four spaces, "\"name\" : value", joined by ",\n", then "\n  }".
    void appendPrettyJSON(std::string& out) const;
};

}  // namespace orvanta
