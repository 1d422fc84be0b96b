#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The envelope every received protocol message carries at its top level ("kind", "reqId",
// "code", "type"). Typed messages derive from it and add their "body". Parsing is lenient:
// a member of the wrong JSON type leaves only its own field absent; nothing throws or logs.
class GeneralResponse {
public:
    class ContentEventBody;
    class OriginatorMetadata;
    class Event;
    class TTR;
    class Delay;
    class Dialog;

    // jsonDict is the decoded top-level object of the message; any other JSON value reads as
    // an empty object.
    explicit GeneralResponse(const nlohmann::json& jsonDict);
    virtual ~GeneralResponse() = default;
    GeneralResponse(const GeneralResponse&) = default;
    GeneralResponse(GeneralResponse&&) = default;
    GeneralResponse& operator=(const GeneralResponse&) = default;
    GeneralResponse& operator=(GeneralResponse&&) = default;

    std::optional<std::string> kind;
    std::optional<std::string> reqId;
    std::optional<std::int64_t> code;
    std::optional<std::string> type;

    // The object's own stored members in dictionary notation: the four envelope keys for a
    // plain envelope, only "body" for a typed message; an absent value shows as <null>.
    virtual std::string responseDescription() const;

    // One content-event object as a body; always a body, whatever the object holds.
    static std::shared_ptr<ContentEventBody> getContentEventBody(const nlohmann::json& from);
    // The received event's body when every member a reader uses has its expected JSON type
    // (null counts as absent); otherwise nothing, and a WARNING naming the first wrong member.
    // A text event's "message" must be text: an object or a number would show as an empty bubble.
    static std::shared_ptr<ContentEventBody> checkedContentEventBody(const nlohmann::json& from);

protected:
    // ["body": <class name>] or ["body": <null>], the text form of a typed message.
    static std::string bodyDescription(bool present, std::string_view bodyClassName);
};

}  // namespace orvanta
