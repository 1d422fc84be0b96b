/*
 * Checks a publish envelope from the outside in and copies what it accepts into a flat
 * PublishRequest. The event type, and for content events the content type, picks the branch that
 * reads the rest; fields of the other branches stay empty, so read eventType and contentType
 * before them. A failed check throws, so no half-filled request reaches the caller. The whole
 * event is turned back into text last, once its checks have passed.
 */
#include "tools/backend/PublishRequest.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"
#include "tools/backend/ObjectStore.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace orvanta::backend {

namespace {

// The consumer's reports; VIEWED, ERROR and ABORTED come from secure forms.
constexpr std::array<std::string_view, 7> AcceptStatuses{"ACCEPT", "READ", "ACTION", "NACK", "VIEWED", "ERROR", "ABORTED"};
// Limits the data URL's text, not the image: in base64, 524,288 characters carry at most 393,216
// bytes of picture.
constexpr std::size_t MaxPreviewBytes = 512 * 1024;

// The limit counts bytes, not characters: 65,536 bytes hold 16,384 characters of four bytes each,
// and a text of exactly the limit passes. Excess length answers 413, where the other checks in
// this code answer 400.
std::string utf8Text(const nlohmann::json& object, std::string_view key, std::string_view path, std::size_t maxBytes) {
    auto text = JsonFields::string(object, key, path);
    if (text.size() > maxBytes) throw ApiError(413, JsonFields::join(path, key) + " is too long");
    if (!InputCheck::isUtf8(text)) throw ApiError(400, JsonFields::join(path, key) + " is not valid UTF-8");
    return text;
}
constexpr std::array<std::string_view, 5> ChatStates{"ACTIVE", "INACTIVE", "GONE", "COMPOSING", "PAUSE"};

// N is deduced, so lists of different lengths share this one function. The match is exact and
// case-sensitive: "accept" is not "ACCEPT".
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
    // The type is read before the event's members are checked, because the list of permitted
    // members depends on it.
    request.eventType = JsonFields::string(event, "type", "body.event");
    if (request.eventType == "ContentEvent") {
        JsonFields::onlyMembers(event, {"type", "contentType", "message"}, "body.event");
        request.contentType = JsonFields::string(event, "contentType", "body.event");
        if (request.contentType == "text/plain") {
            request.message = utf8Text(event, "message", "body.event", MaxMessageBytes);
        } else if (request.contentType == "hosted/file") {
            // Here "message" is an object, not a text. Its caption goes into request.message, so
            // later code finds a photo's words where it finds those of a plain text.
            const auto& file = JsonFields::object(event, "message", "body.event");
            JsonFields::onlyMembers(file, {"caption", "relativePath", "fileType", "preview"}, "body.event.message");
            request.message = utf8Text(file, "caption", "body.event.message", MaxMessageBytes);
            const auto path = JsonFields::string(file, "relativePath", "body.event.message");
            // Applies the same rule as ObjectStore::sign, so a path the store would not sign
            // cannot be published. Whether an object exists there is not looked up.
            if (!ObjectStore::isValidPath(path)) throw ApiError(400, "body.event.message.relativePath is not a store path");
            // The file type, like the path and the preview, is checked but gets no field of its
            // own; the three travel on only inside eventJson.
            InputCheck::identifier(JsonFields::string(file, "fileType", "body.event.message"), "body.event.message.fileType");
            const auto preview = utf8Text(file, "preview", "body.event.message", MaxPreviewBytes);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: "data:image/png;base64,..." passes. The data after the prefix is not decoded.
            if (preview.rfind("data:image/", 0) != 0) throw ApiError(400, "body.event.message.preview is not an image data URL");
        } else if (request.contentType == "forms/secure-submission") {
            const auto& form = JsonFields::object(event, "message", "body.event");
            JsonFields::onlyMembers(form, {"submissionId", "invitationId"}, "body.event.message");
            // Only the two ids are taken; the form's answers are no part of this event.
            request.submissionId = InputCheck::identifier(JsonFields::string(form, "submissionId", "body.event.message"),
                                                          "body.event.message.submissionId");
            request.invitationId = JsonFields::string(form, "invitationId", "body.event.message");
        } else {
            throw ApiError(400, "body.event.contentType must be \"text/plain\", \"hosted/file\" or "
                                "\"forms/secure-submission\"");
        }
    } else if (request.eventType == "AcceptStatusEvent") {
        JsonFields::onlyMembers(event, {"type", "status", "sequenceList", "metadata"}, "body.event");
        // contains comes first because operator[] on a const object must not be given a missing
        // key. The entries of the list are not examined and stay as they are in eventJson.
        if (event.contains("metadata") && !event["metadata"].is_array()) {
            throw ApiError(400, "body.event.metadata must be a list");
        }
        request.status = JsonFields::string(event, "status", "body.event");
        if (!oneOf(AcceptStatuses, request.status)) throw ApiError(400, "body.event.status is not a known status");
        const auto& list = JsonFields::array(event, "sequenceList", "body.event");
        // A status has to refer to at least one message, so an empty list is refused and sequences
        // is never empty for an accepted status event.
        if (list.empty()) throw ApiError(400, "body.event.sequenceList is empty");
        for (const auto& item : list) {
            const auto sequence = platform::foundation::json::exactInteger(item);
            // Zero is a valid sequence and -1 is not. One bad entry refuses the whole list;
            // accepted entries keep their order, and duplicates are kept too, so [4, 3, 4] stays
            // as it is.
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
    // Shared by all three event types. It keeps members that have no field in the request, such as
    // "metadata" and "relativePath", for those who store or forward the event.
    request.eventJson = platform::foundation::json::stringify(event);
    return request;
}

}  // namespace orvanta::backend
