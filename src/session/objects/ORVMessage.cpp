/*
 * Builds the publish envelope around a consumer's event, writes it as JSON and reads it back. Both
 * ways of making one go through the constructor, which draws the ids; forEvent() then attaches a
 * ready event object that encode() prefers to the text event. Decoding also uses the constructor,
 * so a decoded envelope has new ids and encoding it again does not give back the same text.
 */
#include "session/objects/ORVMessage.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/UUID.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace json = platform::foundation::json;

ORVMessage::ORVMessage(std::string referenceId, std::string dialogId, std::string consumerId, std::string message,
                       std::optional<std::string> eventId)
    : id(platform::foundation::UUID().uuidString()) {
    body.brandId = std::move(referenceId);
    body.dialogId = std::move(dialogId);
    body.consumerId = std::move(consumerId);
    // A given id is taken as it is, even an empty one; only an absent id is replaced by a new
    // UUID.
    body.eventId = eventId ? std::move(*eventId) : platform::foundation::UUID().uuidString();
    body.event.message = std::move(message);
}

ORVMessage ORVMessage::forEvent(std::string referenceId, std::string dialogId, std::string consumerId,
                                const nlohmann::json& event, std::optional<std::string> eventId) {
    ORVMessage envelope(std::move(referenceId), std::move(dialogId), std::move(consumerId), std::string(),
                        std::move(eventId));
    // A copy shared between copies of the envelope and never changed, so the caller may go on
    // using its own object.
    envelope.otherEvent = std::make_shared<const nlohmann::json>(event);
    // Copied for code that reads body.event; encode() sends otherEvent. An event without a "type"
    // leaves the default "ContentEvent" here, while its JSON still goes out without one.
    if (const auto type = json::string(event, "type")) envelope.body.event.type = *type;
    if (const auto contentType = json::string(event, "contentType")) envelope.body.event.contentType = *contentType;
    return envelope;
}

nlohmann::json ORVMessage::encode() const {
    nlohmann::json event = {
        {"type", body.event.type}, {"contentType", body.event.contentType}, {"message", body.event.message}};
    // Replaces the whole text event rather than merging with it, so the empty message set by
    // forEvent() never reaches the wire.
    if (otherEvent) event = *otherEvent;
    nlohmann::json bodyObject = {{"brandId", body.brandId},
                                 {"dialogId", body.dialogId},
                                 {"consumerId", body.consumerId},
                                 {"eventId", body.eventId},
                                 {"event", std::move(event)}};
    nlohmann::json envelope = {{"id", id}, {"type", type}, {"kind", kind}, {"body", std::move(bodyObject)}};
    if (reqId) envelope["reqId"] = *reqId;
    return envelope;
}

std::string ORVMessage::encodedText() const { return json::stringify(encode()); }

std::optional<ORVMessage> ORVMessage::decode(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    std::optional<std::string> reqId;
    // A null counts as absent, but a number such as 7 rejects the whole envelope.
    if (auto it = value.find("reqId"); it != value.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        reqId = it->get<std::string>();
    }
    const nlohmann::json* bodyObject = json::object(value, "body");
    if (!bodyObject) return std::nullopt;
    auto brandId = json::string(*bodyObject, "brandId");
    auto dialogId = json::string(*bodyObject, "dialogId");
    auto consumerId = json::string(*bodyObject, "consumerId");
    const nlohmann::json* event = json::object(*bodyObject, "event");
    if (!brandId || !dialogId || !consumerId || !event) return std::nullopt;
    auto message = json::string(*event, "message");
    if (!message) return std::nullopt;
    ORVMessage decoded(std::move(*brandId), std::move(*dialogId), std::move(*consumerId), std::move(*message));
    decoded.reqId = std::move(reqId);
    return decoded;
}

std::optional<ORVMessage> ORVMessage::decodeText(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::nullopt;
    return decode(*value);
}

}  // namespace orvanta
