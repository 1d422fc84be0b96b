#pragma once

#include "foundation/constants/RawValue.h"
#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

class QVMessageEntity;

// A stored person of a conversation: the consumer of this installation, or a brand-side
// writer (agent, controller, reader, manager). Found and made by the user manager, by uid.
class QVUserEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVUserEntity";

    // The stored role of a user, kept in typeRaw as its raw text.
    enum class UserType { Consumer, Agent, Controller, Reader, Manager };

    explicit QVUserEntity(const platform::store::ManagedObjectInit& init);

    // Texts read as the empty text when nothing is stored.
    std::string uid() const;
    void setUid(std::optional<std::string> value);
    std::string firstName() const;
    void setFirstName(std::optional<std::string> value);
    std::string lastName() const;
    void setLastName(std::optional<std::string> value);
    std::string typeRaw() const;
    void setTypeRaw(std::optional<std::string> value);

    std::optional<std::string> nickName() const;
    void setNickName(std::optional<std::string> value);
    std::optional<std::string> profileImageURL() const;
    void setProfileImageURL(std::optional<std::string> value);
    std::optional<std::string> coverImageURL() const;
    void setCoverImageURL(std::optional<std::string> value);
    std::optional<std::string> phoneNumber() const;
    void setPhoneNumber(std::optional<std::string> value);
    std::optional<std::string> bio() const;
    void setBio(std::optional<std::string> value);
    std::optional<bool> isSaved() const;
    void setIsSaved(std::optional<bool> value);
    // When the user's profile was last refreshed.
    std::optional<platform::foundation::Date> lastUpdated() const;
    void setLastUpdated(std::optional<platform::foundation::Date> value);
    std::optional<std::string> employeeID() const;
    void setEmployeeID(std::optional<std::string> value);

    // The messages this user wrote.
    std::vector<std::shared_ptr<QVMessageEntity>> userMessages() const;

    // The case whose raw text equals typeRaw exactly; nothing for any other text.
    std::optional<UserType> type() const;
    void setType(UserType value);

    // First name, one space, last name; nothing trimmed.
    std::string fullName() const;
    // The user manager holds a consumer id and it equals this user's uid.
    bool isMe() const;
    bool isController() const;

    // Entity, uid and type for log lines; never a name or a contact.
    std::string description() const;
};

std::string_view rawValue(QVUserEntity::UserType type);
// The case's name as log lines write it ("Consumer").
std::string_view caseName(QVUserEntity::UserType type);

template <>
std::optional<QVUserEntity::UserType> fromRaw<QVUserEntity::UserType>(std::string_view text);

}  // namespace orvanta
