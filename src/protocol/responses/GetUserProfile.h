#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A user's profile: the answer to the user-profile request, or a flat record of the kxCdn
// service (see fromKxCdnDictionary).
class GetUserProfile : public GeneralResponse {
public:
    class PushNotificationData {
    public:
        PushNotificationData(std::optional<std::string> serviceName, std::optional<std::string> certName,
                             std::optional<std::string> token)
            : serviceName(std::move(serviceName)), certName(std::move(certName)), token(std::move(token)) {}

        std::optional<std::string> serviceName;
        std::optional<std::string> certName;
        std::optional<std::string> token;
    };

    class PrivateData {
    public:
        PrivateData(std::optional<std::string> mobileNum, std::optional<std::string> mail,
                    std::shared_ptr<PushNotificationData> pushNotificationData)
            : mobileNum(std::move(mobileNum)),
              mail(std::move(mail)),
              pushNotificationData(std::move(pushNotificationData)) {}

        std::optional<std::string> mobileNum;
        std::optional<std::string> mail;
        std::shared_ptr<PushNotificationData> pushNotificationData;
    };

    class Body {
    public:
        Body(std::optional<std::string> firstName, std::optional<std::string> lastName,
             std::optional<std::string> nickName, std::optional<std::string> userId,
             std::optional<std::string> avatarUrl, std::optional<std::string> role,
             std::optional<std::string> backgndImgUri, std::optional<std::string> description,
             std::shared_ptr<PrivateData> privateData, std::optional<std::string> authenticatedData)
            : firstName(std::move(firstName)),
              lastName(std::move(lastName)),
              nickName(std::move(nickName)),
              userId(std::move(userId)),
              avatarUrl(std::move(avatarUrl)),
              role(std::move(role)),
              backgndImgUri(std::move(backgndImgUri)),
              description(std::move(description)),
              privateData(std::move(privateData)),
              authenticatedData(std::move(authenticatedData)) {}

        std::optional<std::string> firstName;
        std::optional<std::string> lastName;
        std::optional<std::string> nickName;
        std::optional<std::string> userId;
        std::optional<std::string> avatarUrl;      // not parsed as a URL
        std::optional<std::string> role;
        std::optional<std::string> backgndImgUri;  // not parsed as a URL
        std::optional<std::string> description;
        std::shared_ptr<PrivateData> privateData;
        std::optional<std::string> authenticatedData;
    };

    // A protocol message: the profile is read from its "body" object.
    explicit GetUserProfile(const nlohmann::json& jsonDict);
    // A kxCdn record: "fullName", "nickname", "id", "pictureUrl" and "employeeId" at the top
    // level; the fields the record has no value for are empty texts, and there is no private data.
    static GetUserProfile fromKxCdnDictionary(const nlohmann::json& kxCdnDictionary);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;

private:
    struct KxCdnTag {};
    GetUserProfile(const nlohmann::json& kxCdnDictionary, KxCdnTag);
};

}  // namespace orvanta
