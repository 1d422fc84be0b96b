/*
 * Builds a user value from separate fields or from a stored entity, and prints it as one line of
 * text. The entity constructor passes through the field constructor, so both fill the members in
 * one place.
 */
#include "persistence/values/QVUser.h"

#include "persistence/entities/QVUserEntity.h"

namespace orvanta {

namespace {

// An absent value prints as nil and an empty one as nothing, which keeps the two apart.
std::string printed(const std::optional<std::string>& value) { return value ? *value : "nil"; }

}  // namespace

// The arguments share one type, so the compiler cannot catch two that are swapped: uid comes
// fourth here, though it is last in the initializers.
QVUser::QVUser(OptionalString firstName_, OptionalString lastName_, OptionalString nickName_, OptionalString uid_,
               OptionalString profileImageURL_, OptionalString phoneNumber_, OptionalString employeeID_)
    : firstName(std::move(firstName_)),
      lastName(std::move(lastName_)),
      nickName(std::move(nickName_)),
      profileImageURL(std::move(profileImageURL_)),
      phoneNumber(std::move(phoneNumber_)),
      employeeID(std::move(employeeID_)),
      uid(std::move(uid_)) {}

QVUser::QVUser(const QVUserEntity& user)
    : QVUser(user.firstName(), user.lastName(), user.nickName(), user.uid(), user.profileImageURL(),
             user.phoneNumber(), user.employeeID()) {}

std::string QVUser::description() const {
    return "firstName: " + printed(firstName) + ", lastName: " + printed(lastName) + ", nickName: " +
           printed(nickName) + ", profileImageURL: " + printed(profileImageURL) + ", phoneNumber: " +
           printed(phoneNumber) + ", uid: " + printed(uid) + ", employeeID: " + printed(employeeID);
}

}  // namespace orvanta
