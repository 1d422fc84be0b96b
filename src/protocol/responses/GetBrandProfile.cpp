/*
 * Parses a brand profile answer into one body of optional fields, with the delay built first as a
 * nested object. Without a "body" object nothing is built and body stays null.
 */
#include "protocol/responses/GetBrandProfile.h"

#include "protocol/GeneralResponseDelay.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

GetBrandProfile::GetBrandProfile(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* b = ProtocolJson::object(jsonDict, "body");
    if (b == nullptr) return;
    std::shared_ptr<Delay> delay;
    if (const auto* delayObject = ProtocolJson::object(*b, "delay")) {
        // tillWhen goes through integer() before being wrapped as a NumberValue, so a fractional
        // value such as 1500.5 is left absent. The Delay itself is still created and keeps its
        // type.
        std::optional<NumberValue> tillWhen;
        if (const auto whole = ProtocolJson::integer(*delayObject, "tillWhen")) tillWhen = NumberValue(*whole);
        delay = std::make_shared<Delay>(ProtocolJson::string(*delayObject, "type"), tillWhen);
    }
    // "defaultTTRs" is copied as raw JSON and its entries are not interpreted here.
    body = std::make_shared<Body>(ProtocolJson::string(*b, "brandId"), ProtocolJson::string(*b, "name"),
                                  ProtocolJson::string(*b, "description"), ProtocolJson::string(*b, "category"),
                                  ProtocolJson::date(*b, "dateJoined"), ProtocolJson::date(*b, "lastUpdated"),
                                  ProtocolJson::string(*b, "logoImg"), ProtocolJson::string(*b, "backgroundImg"),
                                  ProtocolJson::stringArray(*b, "SkillIds"), ProtocolJson::objectCopy(*b, "defaultTTRs"),
                                  std::move(delay));
}

std::string GetBrandProfile::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.GetBrandProfile.Body");
}

}  // namespace orvanta
