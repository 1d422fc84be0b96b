#include "tools/backend/PublishRequest.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace orvanta::backend {

namespace {

constexpr std::array<std::string_view, 4> AcceptStatuses{"ACCEPT", "READ", "ACTION", "NACK"};
constexpr std::array<std::string_view, 5> ChatStates{"ACTIVE", "INACTIVE", "GONE", "COMPOSING", "PAUSE"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

PublishRequest PublishRequest::parse(const nlohmann::json& envelope) {
    PublishRequest request;
    JsonFields::onlyMembers(envelope, {"id", "reqId", "type", "kind", "body"}, "");
    request.id = JsonFields::string(envelope, "id", "");
    if (!InputCheck::isUuid(request.id)) throw ApiError(400, "id is not a UUID");
    request.reqId = JsonFields::optionalString(envelope, "reqId", "");
    if (JsonFields::string(envelope, "type", "") != ".zem.ms.PublishEvent") {
        throw ApiError(400, "type must be \".zem.ms.PublishEvent\"");
    }
    if (JsonFields::string(envelope, "kind", "") != "req") throw ApiError(400, "kind must be \"req\"");

    const auto& body = JsonFields::object(envelope, "body", "");
    JsonFields::onlyMembers(body, {"brandId", "dialogId", "consumerId", "eventId", "event"}, "body");
    request.brandId = InputCheck::identifier(JsonFields::string(body, "brandId", "body"), "body.brandId");
    request.dialogId = InputCheck::identifier(JsonFields::string(body, "dialogId", "body"), "body.dialogId");
    request.consumerId = InputCheck::identifier(JsonFields::string(body, "consumerId", "body"), "body.consumerId");
    request.eventId = InputCheck::identifier(JsonFields::string(body, "eventId", "body"), "body.eventId");

    const auto& event = JsonFields::object(body, "event", "body");
    request.eventType = JsonFields::string(event, "type", "body.event");
    if (request.eventType == "ContentEvent") {
        JsonFields::onlyMembers(event, {"type", "contentType", "message"}, "body.event");
        if (JsonFields::string(event, "contentType", "body.event") != "text/plain") {
            throw ApiError(400, "body.event.contentType must be \"text/plain\"");
        }
        request.message = JsonFields::string(event, "message", "body.event");
        if (request.message.size() > MaxMessageBytes) throw ApiError(413, "body.event.message is too long");
        if (!InputCheck::isUtf8(request.message)) throw ApiError(400, "body.event.message is not valid UTF-8");
    } else if (request.eventType == "AcceptStatusEvent") {
        JsonFields::onlyMembers(event, {"type", "status", "sequenceList"}, "body.event");
        request.status = JsonFields::string(event, "status", "body.event");
        if (!oneOf(AcceptStatuses, request.status)) throw ApiError(400, "body.event.status is not a known status");
        const auto& list = JsonFields::array(event, "sequenceList", "body.event");
        if (list.empty()) throw ApiError(400, "body.event.sequenceList is empty");
        for (const auto& item : list) {
            const auto sequence = platform::foundation::json::exactInteger(item);
            if (!sequence || *sequence < 0) throw ApiError(400, "body.event.sequenceList holds a value that is not a sequence");
            request.sequences.push_back(*sequence);
        }
    } else if (request.eventType == "ChatStateEvent") {
        JsonFields::onlyMembers(event, {"type", "chatState"}, "body.event");
        request.chatState = JsonFields::string(event, "chatState", "body.event");
        if (!oneOf(ChatStates, request.chatState)) throw ApiError(400, "body.event.chatState is not a known chat state");
    } else {
        throw ApiError(400, "body.event.type is not a publishable event type");
    }
    request.eventJson = platform::foundation::json::stringify(event);
    return request;
}

}  // namespace orvanta::backend
