#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The envelope in which a consumer's event is published: {"id", "type", "kind", "body":
// {"brandId", "dialogId", "consumerId", "eventId", "event"}}, plus "reqId" only when it is set.
// The event is a text content event {"type", "contentType", "message"} unless the envelope was
// made for another event (a status report, a photo or a form), which then goes as it is.
// "id" is a fresh random UUID, and so is "eventId" unless the event has its own.
struct ORVMessage {
    struct ORVMessageEvent {
        std::string type = "ContentEvent";
        std::string contentType = "text/plain";
        std::string message;
    };

    struct ORVMessageBody {
        std::string brandId;
        std::string dialogId;
        std::string consumerId;
        std::string eventId;
        ORVMessageEvent event;
    };

    static constexpr const char* PublishEventType = ".zem.ms.PublishEvent";
    static constexpr const char* RequestKind = "req";

    // eventId: the id the engine gave the event (and stored with its message), so that the
    // stream's echo of it finds the message; a fresh one when none is given.
    ORVMessage(std::string referenceId, std::string dialogId, std::string consumerId, std::string message,
               std::optional<std::string> eventId = std::nullopt);

    // The envelope of any event object; eventId as above.
    static ORVMessage forEvent(std::string referenceId, std::string dialogId, std::string consumerId,
                               const nlohmann::json& event, std::optional<std::string> eventId = std::nullopt);

    std::string id;
    std::optional<std::string> reqId;
    std::string type = PublishEventType;
    std::string kind = RequestKind;
    ORVMessageBody body;
    // An event other than the text event of body.event, as it goes on the wire; none for text.
    std::shared_ptr<const nlohmann::json> otherEvent;

    nlohmann::json encode() const;
    // Compact JSON text of encode().
    std::string encodedText() const;

    // Reads "reqId" (a string or null, optional), "body"."brandId", "dialogId", "consumerId"
    // and "body"."event"."message" (required strings); everything else gets its fixed value or
    // a new UUID. Nothing when a required member is missing or a member read has another type.
    static std::optional<ORVMessage> decode(const nlohmann::json& value);
    static std::optional<ORVMessage> decodeText(std::string_view text);
};

}  // namespace orvanta
