/*
 * Reads the answer to a published event: an object "body" yields a Body, otherwise body stays
 * null.
 */
#include "protocol/responses/PublishEvent.h"

#include "protocol/DroppedMember.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

PublishEvent::PublishEvent(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    if (const auto* bodyObject = ProtocolJson::object(jsonDict, "body")) {
        std::optional<std::int64_t> sequence;
        // An absent or null sequence is accepted silently; only a value that is present gets
        // checked. For example, 0 is kept, while -1 is logged and cleared.
        if (const auto* raw = ProtocolJson::member(*bodyObject, "sequence"); raw != nullptr && !raw->is_null()) {
            sequence = ProtocolJson::integer(*bodyObject, "sequence");
            // A position the conversation cannot have: the answer counts as one without a sequence.
            if (!sequence || *sequence < 0) {
                DroppedMember::log("the sequence of a publish answer", "body.sequence", DroppedMember::notSequence);
                sequence.reset();
            }
        }
        // Body is created even when the sequence was dropped, so callers must check both levels.
        body = std::make_shared<Body>(sequence);
    }
}

std::string PublishEvent::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.PublishEvent.Body");
}

}  // namespace orvanta
