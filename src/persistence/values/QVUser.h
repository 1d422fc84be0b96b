#pragma once

#include <optional>
#include <string>

namespace orvanta {

class QVUserEntity;

// A plain copy of a user's name, contact and identity fields, for code that must not hold a
// stored object. Two QVUser objects are the same user only when they are the same object:
// compare their addresses, not their fields.
class QVUser {
public:
    using OptionalString = std::optional<std::string>;

    // Each field is stored into the member of the same name (uid comes fourth here).
    explicit QVUser(OptionalString firstName = std::nullopt, OptionalString lastName = std::nullopt,
                    OptionalString nickName = std::nullopt, OptionalString uid = std::nullopt,
                    OptionalString profileImageURL = std::nullopt, OptionalString phoneNumber = std::nullopt,
                    OptionalString employeeID = std::nullopt);
    // The stored user's fields as they are now: first name, last name and uid always present
    // (empty when nothing is stored), the other four as stored.
    explicit QVUser(const QVUserEntity& user);

    OptionalString firstName;
    OptionalString lastName;
    OptionalString nickName;
    OptionalString profileImageURL;
    OptionalString phoneNumber;
    OptionalString employeeID;
    OptionalString uid;

    // "firstName: ..., lastName: ..., nickName: ..., profileImageURL: ..., phoneNumber: ...,
    // uid: ..., employeeID: ...", "nil" for an absent field.
    std::string description() const;
};

}  // namespace orvanta
