/*
 * Reads the text a form page posts into state, error reason and token, and prints bodies for the
 * log, including those that reading refuses.
 */
#include "engine/forms/SecureFormPageMessage.h"

#include "foundation/utilities/Utils.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

// Works on its own copy, so the caller's body keeps its token. A token of abcd is shown as (4
// bytes), one that is not a text as (hidden).
std::string withoutToken(nlohmann::json object) {
    if (const auto token = object.find(SecureFormPageMessage::PciGwConstants::token);
        token != object.end() && token->is_string()) {
        *token = "(" + std::to_string(token->get_ref<const std::string&>().size()) + " bytes)";
    } else if (token != object.end()) {
        *token = "(hidden)";
    }
    // With the replace handler, invalid UTF-8 is substituted; the default handler would throw from
    // a log line.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<SecureFormPageMessage> SecureFormPageMessage::read(const nlohmann::json& body) {
    if (!body.is_string()) return std::nullopt;
    const auto object = Utils::JSONDictionaryFromString(body.get_ref<const std::string&>());
    if (!object) return std::nullopt;
    for (const auto& [key, value] : object->items()) {
        // One such value refuses the whole body, even under an unknown key. It also guarantees
        // that the get<std::string> below meets only texts.
        if (!value.is_string()) return std::nullopt;
    }
    const auto text = [&object](const char* key) -> std::optional<std::string> {
        const auto found = object->find(key);
        if (found == object->end()) return std::nullopt;
        return found->get<std::string>();
    };
    auto state = text(PciGwConstants::state);
    // Only a missing state is refused; an unknown one is returned for the caller to judge.
    if (!state) return std::nullopt;
    SecureFormPageMessage message;
    message.state = std::move(*state);
    message.errorReason = text(PciGwConstants::errorReason);
    message.token = text(PciGwConstants::token);
    return message;
}

std::string SecureFormPageMessage::printed(const nlohmann::json& body) {
    if (body.is_object()) return withoutToken(body);
    if (body.is_string()) {
        const auto& text = body.get_ref<const std::string&>();
        if (const auto object = Utils::JSONDictionaryFromString(text)) return withoutToken(*object);
        return "(text of " + std::to_string(text.size()) + " bytes)";
    }
    if (body.is_array()) return "(list of " + std::to_string(body.size()) + " values)";
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvanta
