#include "protocol/responses/GetClock.h"

#include "protocol/DroppedMember.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

GetClock::GetClock(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* bodyObject = ProtocolJson::object(jsonDict, "body");
    if (bodyObject == nullptr) {
        DroppedMember::log("the clock answer", "body",
                           DroppedMember::reason(ProtocolJson::member(jsonDict, "body"), DroppedMember::notObject));
        return;
    }
    auto currentTime = ProtocolJson::number(*bodyObject, "currentTime");
    // A time is a whole number of milliseconds since 1970 that fits the clock: anything else
    // would move the server's clock difference anywhere.
    if (!currentTime || !currentTime->int64Value() || *currentTime->int64Value() < 0) {
        DroppedMember::log("the clock answer", "body.currentTime",
                           DroppedMember::reason(ProtocolJson::member(*bodyObject, "currentTime"), DroppedMember::notTime));
        currentTime.reset();
    }
    body = std::make_shared<Body>(currentTime);
}

std::string GetClock::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.GetClock.Body");
}

}  // namespace orvanta
