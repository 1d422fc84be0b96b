#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::backend {

// A publish envelope POSTed by the consumer, checked member by member: the envelope
// ("id", "type" ".zem.ms.PublishEvent", "kind" "req", optional "reqId", "body"), the body
// ("brandId", "dialogId", "consumerId", "eventId", "event") and one of three events:
// a ContentEvent (a text, a photo {"caption", "relativePath", "fileType", "preview"} of
// "hosted/file", or a form submission {"submissionId", "invitationId"}), an AcceptStatusEvent
// (with an optional "metadata" list) or a ChatStateEvent. Throws ApiError(400).
struct PublishRequest {
    std::string id;
    std::optional<std::string> reqId;
    std::string brandId;
    std::string dialogId;
    std::string consumerId;
    std::string eventId;
    std::string eventType;              // "ContentEvent", "AcceptStatusEvent", "ChatStateEvent"
    std::string eventJson;              // the event object as received, compact
    std::string contentType;            // ContentEvent
    std::string message;                // ContentEvent: the text, or a photo's caption
    std::string submissionId;           // ContentEvent of a form submission
    std::string invitationId;           // ContentEvent of a form submission
    std::string status;                 // AcceptStatusEvent
    std::vector<std::int64_t> sequences;  // AcceptStatusEvent
    std::string chatState;              // ChatStateEvent

    static constexpr std::size_t MaxMessageBytes = 64 * 1024;

    static PublishRequest parse(const nlohmann::json& envelope);
};

}  // namespace orvanta::backend
