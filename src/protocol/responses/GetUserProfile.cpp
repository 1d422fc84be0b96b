/*
 * Builds user profiles from two JSON layouts that end in the same Body type. The public
 * constructor reads a message with a nested "body" object and uses privateDataFrom for the private
 * part. fromKxCdnDictionary instead takes a flat record and goes through the tagged constructor,
 * which maps other key names onto the same fields.
 */
#include "protocol/responses/GetUserProfile.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

using Json = nlohmann::json;

// Null means there was no "privateData" object. When it exists but lacks "pushNotificationData",
// the result is non-null with a null push part.
std::shared_ptr<GetUserProfile::PrivateData> privateDataFrom(const Json& bodyObject) {
    const Json* privateData = ProtocolJson::object(bodyObject, "privateData");
    if (privateData == nullptr) return nullptr;
    std::shared_ptr<GetUserProfile::PushNotificationData> push;
    if (const Json* pushObject = ProtocolJson::object(*privateData, "pushNotificationData")) {
        push = std::make_shared<GetUserProfile::PushNotificationData>(ProtocolJson::string(*pushObject, "serviceName"),
                                                                      ProtocolJson::string(*pushObject, "certName"),
                                                                      ProtocolJson::string(*pushObject, "token"));
    }
    return std::make_shared<GetUserProfile::PrivateData>(ProtocolJson::string(*privateData, "mobileNum"),
                                                         ProtocolJson::string(*privateData, "mail"), std::move(push));
}

}  // namespace

GetUserProfile::GetUserProfile(const Json& jsonDict) : GeneralResponse(jsonDict) {
    const Json* b = ProtocolJson::object(jsonDict, "body");
    // Body stays null here, unlike in the tagged constructor, which creates one for every record.
    if (b == nullptr) return;
    body = std::make_shared<Body>(ProtocolJson::string(*b, "firstName"), ProtocolJson::string(*b, "lastName"),
                                  ProtocolJson::string(*b, "nickname"), ProtocolJson::string(*b, "userId"),
                                  ProtocolJson::string(*b, "avatarUrl"), ProtocolJson::string(*b, "role"),
                                  ProtocolJson::string(*b, "backgndImgUri"), ProtocolJson::string(*b, "description"),
                                  privateDataFrom(*b), ProtocolJson::string(*b, "authenticatedData"));
}

// The tag only selects this overload, since both constructors take the same JSON type. Values are
// placed by position: "fullName" goes to the first name slot, "id" to the user id and "employeeId"
// to the description. Fields with no counterpart get std::string() instead of being left absent,
// and the private data is null.
GetUserProfile::GetUserProfile(const Json& record, KxCdnTag)
    : GeneralResponse(record),
      body(std::make_shared<Body>(ProtocolJson::string(record, "fullName"), std::string(),
                                  ProtocolJson::string(record, "nickname"), ProtocolJson::string(record, "id"),
                                  ProtocolJson::string(record, "pictureUrl"), std::string(), std::string(),
                                  ProtocolJson::string(record, "employeeId"), nullptr, std::string())) {}

// The entry point for flat records; passing one to the single-argument constructor would look for
// a "body" object inside it instead.
GetUserProfile GetUserProfile::fromKxCdnDictionary(const Json& kxCdnDictionary) {
    return GetUserProfile(kxCdnDictionary, KxCdnTag{});
}

std::string GetUserProfile::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.GetUserProfile.Body");
}

}  // namespace orvanta
