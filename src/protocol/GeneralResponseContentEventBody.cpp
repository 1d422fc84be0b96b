/*
 * Turns the JSON dictionary of a content event into a ContentEventBody. getContentEventBody()
 * reads the common members and hands the "event" object to eventFrom(), which settles the content
 * type and has contentFor() build the matching alternative of Event::Content. A member that is
 * missing or of the wrong JSON type becomes none or null and does not fail the parse. Kept objects
 * and arrays are copied, so the result does not need the dictionary to stay alive.
 */
#include "protocol/GeneralResponseContentEventBody.h"

#include "protocol/GeneralResponseEvent.h"
#include "protocol/GeneralResponseOriginatorMetadata.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using Json = nlohmann::json;
using Event = GeneralResponse::Event;

// Accepts a null object so that the typed contents below can be built without a "message" object:
// each text is then none.
std::optional<std::string> textMember(const Json* object, std::string_view key) {
    return object == nullptr ? std::nullopt : ProtocolJson::string(*object, key);
}

// The content a content type selects; m is the event's "message" member (maybe null).
Event::Content contentFor(std::optional<ContentType> contentType, const Json& event) {
    if (!contentType) return std::monostate{};
    const Json* m = ProtocolJson::member(event, "message");
    switch (*contentType) {
    case ContentType::text:
        if (m != nullptr && m->is_string()) return m->get_ref<const std::string&>();
        // A text event may carry an object as its message; it is copied because the event outlives
        // the dictionary.
        if (m != nullptr && m->is_object()) return ProtocolJson::share(*m);
        return std::monostate{};
    case ContentType::file: {
        // When "message" is missing or no object, o is null and all four texts are none, yet a
        // FileMessage is still made, so hasContent() is true. The two form cases work the same
        // way.
        const Json* o = (m != nullptr && m->is_object()) ? m : nullptr;
        return std::make_shared<Event::FileMessage>(textMember(o, "caption"), textMember(o, "fileType"),
                                                    textMember(o, "preview"), textMember(o, "relativePath"));
    }
    case ContentType::formInvitation: {
        const Json* o = (m != nullptr && m->is_object()) ? m : nullptr;
        return std::make_shared<Event::SecureFormInvitationMessage>(
            textMember(o, "formId"), textMember(o, "invitationId"), textMember(o, "title"));
    }
    case ContentType::formSubmission: {
        const Json* o = (m != nullptr && m->is_object()) ? m : nullptr;
        return std::make_shared<Event::SecureFormSubmissionMessage>(textMember(o, "submissionId"),
                                                                    textMember(o, "invitationId"));
    }
    case ContentType::structuredContent:
        // A card is read from "content", not "message". Without an object there the message is
        // still made, with null data and no container.
        return std::make_shared<Event::StructuredContentMessage>(ProtocolJson::object(event, "content"));
    }
    return std::monostate{};
}

std::shared_ptr<Event> eventFrom(const Json& e) {
    auto type = ProtocolJson::string(e, "type");
    std::optional<ContentType> contentType;
    if (const Json* raw = ProtocolJson::member(e, "contentType"); raw != nullptr && raw->is_string()) {
        // A text that names no content type gives none, and nothing is inferred then.
        contentType = fromRaw<ContentType>(raw->get_ref<const std::string&>());
    } else if (type == "RichContentEvent") {
        // Reached when "contentType" is missing or not a string: the event type alone then marks a
        // card.
        contentType = ContentType::structuredContent;
    }
    auto content = contentFor(contentType, e);
    return std::make_shared<Event>(std::move(type), contentType, std::move(content), ProtocolJson::string(e, "chatState"),
                                   ProtocolJson::string(e, "status"), ProtocolJson::arrayCopy(e, "sequenceList"));
}

}  // namespace

std::shared_ptr<GeneralResponse::ContentEventBody> GeneralResponse::getContentEventBody(const Json& d) {
    auto sequence = ProtocolJson::integer(d, "sequence");
    auto originatorId = ProtocolJson::string(d, "originatorPId");
    // "originatorPId" wins when both are texts; "originatorId" is used only when the first is
    // missing or not a text.
    if (!originatorId) originatorId = ProtocolJson::string(d, "originatorId");
    auto serverTimestamp = ProtocolJson::date(d, "serverTimestamp");
    const Json* e = ProtocolJson::object(d, "event");
    // Without an "event" object the body is still returned, with a null event.
    auto event = e == nullptr ? nullptr : eventFrom(*e);
    std::shared_ptr<OriginatorMetadata> metadata;
    if (const Json* o = ProtocolJson::object(d, "originatorMetadata")) {
        metadata = std::make_shared<OriginatorMetadata>(ProtocolJson::string(*o, "id"), ProtocolJson::string(*o, "role"),
                                                        ProtocolJson::objectCopy(*o, "clientProperties"));
    }
    return std::make_shared<ContentEventBody>(sequence, std::move(originatorId), std::move(metadata), serverTimestamp,
                                              std::move(event), ProtocolJson::string(d, "dialogId"),
                                              ProtocolJson::objectCopy(d, "originatorClientProperties"),
                                              ProtocolJson::string(d, "eventId"));
}

}  // namespace orvanta
