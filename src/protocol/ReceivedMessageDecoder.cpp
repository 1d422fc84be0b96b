#include "protocol/ReceivedMessageDecoder.h"

#include "foundation/logging/LogsManager.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvanta {

namespace {

// True when no array or object of the text nests deeper than maxDepth. A plain scan is far
// cheaper than bounding the parser itself, and it agrees with the parser on every prefix the
// parser accepts: brackets count only outside strings, and escapes never end a string.
bool nestsWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

std::shared_ptr<const nlohmann::json> parseObject(std::string_view text) {
    try {
        auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object()) return nullptr;  // a discarded (unparsable) value is no object either
        return std::make_shared<const nlohmann::json>(std::move(parsed));
    } catch (...) {
        // Out of memory: the message is as unusable as unparsable text.
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<const nlohmann::json> ReceivedMessageDecoder::decode(std::string_view text) {
    std::shared_ptr<const nlohmann::json> message;
    if (text.size() <= maxBytes && nestsWithin(text, maxDepth)) message = parseObject(text);
    if (!message) {
        QVLOG_WARNING("Refused a received protocol message of " + std::to_string(text.size()) +
                      " bytes: not a JSON object of at most " + std::to_string(maxBytes) + " bytes and depth " +
                      std::to_string(maxDepth));
    }
    return message;
}

}  // namespace orvanta
