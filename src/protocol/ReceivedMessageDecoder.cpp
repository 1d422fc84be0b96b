#include "protocol/ReceivedMessageDecoder.h"

#include "foundation/logging/LogsManager.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvanta {

namespace {

// Builds the document as nlohmann's own parse does, and stops the parse as soon as an array or
// object nests deeper than maxDepth: one pass over the text bounds and parses it.
class BoundedDocumentBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

    BoundedDocumentBuilder(nlohmann::json& root, int maxDepth)
        : Base(root, /*allow_exceptions=*/false), maxDepth_(maxDepth) {}

    bool start_object(std::size_t length) { return deeper() && Base::start_object(length); }
    bool start_array(std::size_t length) { return deeper() && Base::start_array(length); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

private:
    bool deeper() { return ++depth_ <= maxDepth_; }

    int depth_ = 0;
    int maxDepth_;
};

std::shared_ptr<nlohmann::json> parseObject(std::string_view text, int maxDepth) {
    try {
        auto parsed = std::make_shared<nlohmann::json>();
        BoundedDocumentBuilder builder(*parsed, maxDepth);
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder) || builder.is_errored()) return nullptr;
        return parsed->is_object() ? parsed : nullptr;
    } catch (...) {
        // Out of memory: the message is as unusable as unparsable text.
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<const nlohmann::json> ReceivedMessageDecoder::decode(std::string_view text) {
    std::shared_ptr<const nlohmann::json> message;
    if (text.size() <= maxBytes) message = parseObject(text, maxDepth);
    if (!message) {
        QVLOG_WARNING("Refused a received protocol message of " + std::to_string(text.size()) +
                      " bytes: not a JSON object of at most " + std::to_string(maxBytes) + " bytes and depth " +
                      std::to_string(maxDepth));
    }
    return message;
}

}  // namespace orvanta
