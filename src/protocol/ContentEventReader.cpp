/*
 * Turns one received content-event object into a ContentEventBody, leniently through read() or
 * strictly through checked(). read() takes the members it can use and leaves the rest absent.
 * checked() first looks for a member of the wrong kind and then tests the sequence; on the first
 * failure it logs a warning and returns null, otherwise it hands the same object to read(), so
 * both ways build the body with the same code. Within an event, the content type decides which
 * message class contentFor() builds and which member it reads. No state is kept between calls.
 */
#include "protocol/ContentEventReader.h"

#include "foundation/logging/LogsManager.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/GeneralResponseOriginatorMetadata.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <utility>

namespace orvanta {

namespace {

using Json = nlohmann::json;
using Event = GeneralResponse::Event;

// A null object gives no text, so contentFor() can pass null for an unusable "message" and still
// build a message object whose fields are absent.
std::optional<std::string> textMember(const Json* object, std::string_view key) {
    return object == nullptr ? std::nullopt : ProtocolJson::string(*object, key);
}

// The content a content type selects; m is the event's "message" member (maybe null).
Event::Content contentFor(std::optional<ContentType> contentType, const Json& event) {
    // Without a content type the content stays empty, whatever "message" holds.
    if (!contentType) return std::monostate{};
    const Json* m = ProtocolJson::member(event, "message");
    switch (*contentType) {
    case ContentType::text:
        // A string is copied into the content and an object is kept as shared JSON; a number, null
        // or missing member gives no content. The object form can come only from a direct read(),
        // since checked() refuses it for a text event.
        if (m != nullptr && m->is_string()) return m->get_ref<const std::string&>();
        if (m != nullptr && m->is_object()) return ProtocolJson::share(*m);
        return std::monostate{};
    case ContentType::file: {
        // Anything but an object becomes null here, so a file event still yields a FileMessage, at
        // worst with all four fields absent. The two form cases below work the same way.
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
        // Structured content is read from the event's "content" member, not from "message".
        return std::make_shared<Event::StructuredContentMessage>(ProtocolJson::object(event, "content"));
    }
    // Reached only by a content type that has no case above.
    return std::monostate{};
}

std::shared_ptr<Event> eventFrom(const Json& e) {
    auto type = ProtocolJson::string(e, "type");
    std::optional<ContentType> contentType;
    // The type is consulted only when "contentType" is missing or not a string. So a
    // RichContentEvent without a content type becomes structuredContent, while one with an unknown
    // content type text keeps none and gets empty content.
    if (const Json* raw = ProtocolJson::member(e, "contentType"); raw != nullptr && raw->is_string()) {
        // A text that names no content type gives none, and nothing is inferred then.
        contentType = fromRaw<ContentType>(raw->get_ref<const std::string&>());
    } else if (type == "RichContentEvent") {
        contentType = ContentType::structuredContent;
    }
    auto content = contentFor(contentType, e);
    return std::make_shared<Event>(std::move(type), contentType, std::move(content), ProtocolJson::string(e, "chatState"),
                                   ProtocolJson::string(e, "status"), ProtocolJson::arrayCopy(e, "sequenceList"));
}

enum class Kind { text, number, object, array };

// Number covers whole and fractional values alike, so this test alone does not make a sequence
// valid; checked() narrows it afterwards.
bool hasKind(const Json& value, Kind kind) {
    switch (kind) {
    case Kind::text:
        return value.is_string();
    case Kind::number:
        return value.is_number();
    case Kind::object:
        return value.is_object();
    case Kind::array:
        return value.is_array();
    }
    return false;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::text:
        return "text";
    case Kind::number:
        return "a number";
    case Kind::object:
        return "an object";
    case Kind::array:
        return "an array";
    }
    return "";
}

// The first member that is present, not null and of another kind, as "path (expected kind)".
std::optional<std::string> wrongMember(const Json& object, std::initializer_list<std::pair<const char*, Kind>> members,
                                       const std::string& prefix) {
    // Members are tested in the order listed, which decides the one reported when several are
    // wrong. With the prefix "event.", a number under "type" gives "event.type" (expected text),
    // the name in quotes.
    for (const auto& [key, kind] : members) {
        const Json* value = ProtocolJson::member(object, key);
        if (value != nullptr && !value->is_null() && !hasKind(*value, kind)) {
            return "\"" + prefix + key + "\" (expected " + kindName(kind) + ")";
        }
    }
    return std::nullopt;
}

std::optional<std::string> wrongTypedField(const Json& d) {
    if (auto wrong = wrongMember(d,
                                 {{"sequence", Kind::number},
                                  {"originatorId", Kind::text},
                                  {"originatorPId", Kind::text},
                                  {"serverTimestamp", Kind::number},
                                  {"dialogId", Kind::text},
                                  {"eventId", Kind::text},
                                  {"originatorMetadata", Kind::object},
                                  {"event", Kind::object}},
                                 "")) {
        return wrong;
    }
    const Json* e = ProtocolJson::object(d, "event");
    // Only an absent or null event gets here without an object, as any other kind was reported
    // above. It is acceptable, and there is nothing inside it to test.
    if (e == nullptr) return std::nullopt;
    if (auto wrong = wrongMember(*e,
                                 {{"type", Kind::text},
                                  {"contentType", Kind::text},
                                  {"chatState", Kind::text},
                                  {"status", Kind::text},
                                  {"sequenceList", Kind::array},
                                  {"content", Kind::object}},
                                 "event.")) {
        return wrong;
    }
    const auto contentType = ProtocolJson::string(*e, "contentType");
    if (!contentType) return std::nullopt;
    const auto kind = fromRaw<ContentType>(*contentType);
    // "message" is tested only where contentFor() would read it: an unknown content type yields no
    // content, and structured content uses "content", already tested above.
    if (!kind || *kind == ContentType::structuredContent) return std::nullopt;
    // The expected kind follows the content type: a text event needs text, and the other types
    // that reach this line need an object. A file event whose "message" is a string is therefore
    // reported as "event.message" (expected an object).
    return wrongMember(*e, {{"message", *kind == ContentType::text ? Kind::text : Kind::object}}, "event.");
}

}  // namespace

std::shared_ptr<GeneralResponse::ContentEventBody> ContentEventReader::checked(const Json& d) {
    if (auto wrong = wrongTypedField(d)) {
        // The member's name only: its value may be a conversation's text.
        QVLOG_WARNING("Dropped a received event: member " + *wrong + " has the wrong type");
        return nullptr;
    }
    // A position in the conversation is a whole number of 0 or more; anything else would be
    // stored as no sequence, or as one that sorts before every real message.
    if (const Json* sequence = ProtocolJson::member(d, "sequence"); sequence != nullptr && !sequence->is_null()) {
        const auto value = ProtocolJson::integer(d, "sequence");
        // The kind check has let every number through, so -1 is refused only here, while 0 passes.
        // An absent or null sequence skips this test and the event is still read.
        if (!value || *value < 0) {
            QVLOG_WARNING("Dropped a received event: member \"sequence\" is not a whole number of 0 or more");
            return nullptr;
        }
    }
    return read(d);
}

std::shared_ptr<GeneralResponse::ContentEventBody> ContentEventReader::read(const Json& d) {
    auto sequence = ProtocolJson::integer(d, "sequence");
    auto originatorId = ProtocolJson::string(d, "originatorPId");
    // "originatorPId" takes precedence; "originatorId" is used only when the first gives no text.
    if (!originatorId) originatorId = ProtocolJson::string(d, "originatorId");
    auto serverTimestamp = ProtocolJson::date(d, "serverTimestamp");
    const Json* e = ProtocolJson::object(d, "event");
    // A null event is passed on to the body rather than ending the read.
    auto event = e == nullptr ? nullptr : eventFrom(*e);
    std::shared_ptr<GeneralResponse::OriginatorMetadata> metadata;
    if (const Json* o = ProtocolJson::object(d, "originatorMetadata")) {
        metadata = std::make_shared<GeneralResponse::OriginatorMetadata>(ProtocolJson::string(*o, "id"), ProtocolJson::string(*o, "role"),
                                                        ProtocolJson::objectCopy(*o, "clientProperties"));
    }
    // The body is built even when the event or the metadata is null, so callers must test both
    // pointers before using them, also after checked().
    return std::make_shared<GeneralResponse::ContentEventBody>(sequence, std::move(originatorId), std::move(metadata), serverTimestamp,
                                              std::move(event), ProtocolJson::string(d, "dialogId"),
                                              ProtocolJson::objectCopy(d, "originatorClientProperties"),
                                              ProtocolJson::string(d, "eventId"));
}

}  // namespace orvanta
