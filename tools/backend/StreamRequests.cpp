/*
 * Checks one consumer request from the stream, carries it out and wraps the result in a protocol
 * response. The envelope is checked first, then the type picks a branch that checks its own body
 * before it signs a path or calls the messaging service. Signing goes through the object store
 * with an expiry from the service's clock, while conversation changes go to the messaging service
 * under the caller's consumer id. A failed check throws ApiError, so no response is built for it.
 */
#include "tools/backend/StreamRequests.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/ProtocolMessages.h"
#include "tools/backend/ServiceClock.h"

#include "platform/foundation/UUID.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

namespace {

// Compared with the request's type as exact text, so case and the leading dot count.
constexpr const char* UpdateConversationField = ".zem.cm.UpdateConversationField";
constexpr const char* ConsumerRequestConversation = ".zem.cm.ConsumerRequestConversation";
constexpr std::size_t MaxFileTypeBytes = 8;

// A file type becomes part of an object path: letters and digits only, lower-cased.
std::string fileExtension(const std::string& fileType) {
    // The limit is inclusive: 8 bytes pass, 9 do not.
    if (fileType.empty() || fileType.size() > MaxFileTypeBytes) throw ApiError(400, "body.fileType is not a file type");
    std::string extension;
    for (char c : fileType) {
        // Lowering comes first, so the check below needs only a-z and 0-9: "JPG" gives "jpg",
        // while "tar.gz" throws at the dot. No dot or slash can reach the object path.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) throw ApiError(400, "body.fileType is not a file type");
        extension += c;
    }
    return extension;
}

}  // namespace

nlohmann::json StreamRequests::signedAddress(const std::string& method, const std::string& relativePath) const {
    // The expiry is absolute, in seconds of the service's clock: signed at 1000, it is 1600. An
    // offset set on that clock moves it too.
    const auto signature = objects_.sign(method, relativePath, clock_.nowSeconds() + SignatureSeconds);
    return nlohmann::json{{"relativePath", signature.relativePath},
                          {"queryParams", {{"temp_url_sig", signature.signature}, {"temp_url_expires", signature.expires}}}};
}

nlohmann::json StreamRequests::answer(const std::string& consumerId, const nlohmann::json& request) {
    if (!request.is_object()) throw ApiError(400, "the request is not an object");
    JsonFields::onlyMembers(request, {"kind", "id", "type", "body"}, "");
    if (JsonFields::string(request, "kind", "") != "req") throw ApiError(400, "kind must be \"req\"");
    // Read before the type is looked at, so a bad id is refused before any branch has an effect.
    const auto id = InputCheck::identifier(JsonFields::string(request, "id", ""), "id");
    const auto type = JsonFields::string(request, "type", "");
    const auto& body = JsonFields::object(request, "body", "");

    // Stays an empty object for the types that only change state, so their response still carries
    // a body object.
    nlohmann::json answer = nlohmann::json::object();
    if (type == ProtocolMessages::GenerateUploadUrl) {
        JsonFields::onlyMembers(body, {"fileSize", "fileType"}, "body");
        const auto size = InputCheck::integerText(JsonFields::string(body, "fileSize", "body"), "body.fileSize");
        // The sign is tested first, so the cast to unsigned only sees values from 0 up. A size
        // equal to the limit is accepted.
        if (size < 0 || static_cast<unsigned long long>(size) > objects_.maxObjectBytes()) {
            throw ApiError(413, "body.fileSize is beyond what the store takes");
        }
        const auto extension = fileExtension(JsonFields::string(body, "fileType", "body"));
        // The client chooses only the extension. The name is made here, and the client learns it
        // from relativePath in the answer.
        answer = signedAddress("PUT", std::string(ObjectStore::PathPrefix) + "uploads/" +
                                          platform::foundation::UUID().uuidString() + "." + extension);
    } else if (type == ProtocolMessages::GenerateDownloadUrl) {
        JsonFields::onlyMembers(body, {"relativePath"}, "body");
        const auto path = JsonFields::string(body, "relativePath", "body");
        // This path comes from the client, unlike the upload path, so it must pass the check
        // before it is signed.
        if (!ObjectStore::isValidPath(path)) throw ApiError(400, "body.relativePath is not an object path");
        answer = signedAddress("GET", path);
    } else if (type == UpdateConversationField) {
        JsonFields::onlyMembers(body, {"conversationId", "conversationField"}, "body");
        const auto dialogId = InputCheck::identifier(JsonFields::string(body, "conversationId", "body"), "body.conversationId");
        const auto& field = JsonFields::object(body, "conversationField", "body");
        JsonFields::onlyMembers(field, {"field", "ttrType", "value"}, "body.conversationField");
        if (JsonFields::string(field, "field", "body.conversationField") != "TTRField") {
            throw ApiError(400, "body.conversationField.field must be \"TTRField\"");
        }
        JsonFields::integer(field, "value", "body.conversationField");
        messaging_.consumerUrgency(consumerId, dialogId, JsonFields::string(field, "ttrType", "body.conversationField"));
    } else if (type == ConsumerRequestConversation) {
        // Other members of this body are let through, as there is no onlyMembers call here; only
        // brandId is read.
        const auto brandId = InputCheck::identifier(JsonFields::string(body, "brandId", "body"), "body.brandId");
        answer = nlohmann::json{{"conversationId", messaging_.consumerRequestConversation(consumerId, brandId)}};
    } else if (type == ProtocolMessages::PublishEvent) {
        JsonFields::onlyMembers(body, {"dialogId", "event"}, "body");
        const auto dialogId = InputCheck::identifier(JsonFields::string(body, "dialogId", "body"), "body.dialogId");
        const auto& event = JsonFields::object(body, "event", "body");
        JsonFields::onlyMembers(event, {"type", "chatState"}, "body.event");
        // Only chat states are taken here; another event type gets a 400 before the messaging
        // service is called.
        if (JsonFields::string(event, "type", "body.event") != "ChatStateEvent") {
            throw ApiError(400, "body.event.type must be \"ChatStateEvent\" on the stream");
        }
        messaging_.consumerChatState(consumerId, dialogId, JsonFields::string(event, "chatState", "body.event"));
    } else {
        throw ApiError(400, "no request of type " + type + " is served on the stream");
    }
    return ProtocolMessages::response(type, id, std::move(answer));
}

}  // namespace orvanta::backend
