/*
 * Wraps one store record in typed accessors: each getter and setter passes a fixed attribute name
 * to the ManagedObject base, so the values live in the record and not in C++ fields. The role is
 * stored as text, and type() and setType() translate it through a table that fromRaw and rawValue
 * share. isMe() is the one method that looks outside the record, comparing uid with the id held by
 * the user manager.
 */
#include "persistence/entities/QVUserEntity.h"

#include "foundation/constants/RawTextTable.h"
#include "persistence/entities/EntityDates.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/managers/UserManager.h"
#include "platform/store/EntityDescription.h"

namespace orvanta {

namespace {

// The entries stand in the order in which UserType declares its cases, and both have to change
// together. These texts are what the store holds, so changing one makes records already written
// with the old text read back without a type.
constexpr RawTextTable<QVUserEntity::UserType, 5> kRawTexts({
    "consumer",
    "agent",
    "controller",
    "reader",
    "manager",
});

// Kept apart from the raw texts because these are for log lines only: Agent is stored as "agent"
// but logged as "Agent".
constexpr RawTextTable<QVUserEntity::UserType, 5> kCaseNames({
    "Consumer",
    "Agent",
    "Controller",
    "Reader",
    "Manager",
});

}  // namespace

std::string_view rawValue(QVUserEntity::UserType type) { return kRawTexts.text(type); }

std::string_view caseName(QVUserEntity::UserType type) { return kCaseNames.text(type); }

template <>
std::optional<QVUserEntity::UserType> fromRaw<QVUserEntity::UserType>(std::string_view text) {
    return kRawTexts.find(text);
}

QVUserEntity::QVUserEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

// For uid, the two names and typeRaw, a missing value and a stored empty text look the same to the
// caller. The setters still accept nothing, and hand it on to the store as it is.
std::string QVUserEntity::uid() const { return string("uid").value_or(""); }
void QVUserEntity::setUid(std::optional<std::string> value) { setString("uid", std::move(value)); }
std::string QVUserEntity::firstName() const { return string("firstName").value_or(""); }
void QVUserEntity::setFirstName(std::optional<std::string> value) { setString("firstName", std::move(value)); }
std::string QVUserEntity::lastName() const { return string("lastName").value_or(""); }
void QVUserEntity::setLastName(std::optional<std::string> value) { setString("lastName", std::move(value)); }
std::string QVUserEntity::typeRaw() const { return string("typeRaw").value_or(""); }
void QVUserEntity::setTypeRaw(std::optional<std::string> value) { setString("typeRaw", std::move(value)); }

// From here on the getters return the optional itself, so a caller can tell a value that was never
// set from an empty one.
std::optional<std::string> QVUserEntity::nickName() const { return string("nickName"); }
void QVUserEntity::setNickName(std::optional<std::string> value) { setString("nickName", std::move(value)); }
std::optional<std::string> QVUserEntity::profileImageURL() const { return string("profileImageURL"); }
void QVUserEntity::setProfileImageURL(std::optional<std::string> value) {
    setString("profileImageURL", std::move(value));
}
std::optional<std::string> QVUserEntity::coverImageURL() const { return string("coverImageURL"); }
void QVUserEntity::setCoverImageURL(std::optional<std::string> value) { setString("coverImageURL", std::move(value)); }
std::optional<std::string> QVUserEntity::phoneNumber() const { return string("phoneNumber"); }
void QVUserEntity::setPhoneNumber(std::optional<std::string> value) { setString("phoneNumber", std::move(value)); }
std::optional<std::string> QVUserEntity::bio() const { return string("bio"); }
void QVUserEntity::setBio(std::optional<std::string> value) { setString("bio", std::move(value)); }
std::optional<bool> QVUserEntity::isSaved() const { return boolean("isSaved"); }
void QVUserEntity::setIsSaved(std::optional<bool> value) { setBoolean("isSaved", value); }
std::optional<platform::foundation::Date> QVUserEntity::lastUpdated() const { return toDate(date("lastUpdated")); }
void QVUserEntity::setLastUpdated(std::optional<platform::foundation::Date> value) {
    setDate("lastUpdated", fromDate(value));
}
std::optional<std::string> QVUserEntity::employeeID() const { return string("employeeID"); }
void QVUserEntity::setEmployeeID(std::optional<std::string> value) { setString("employeeID", std::move(value)); }

std::vector<std::shared_ptr<QVMessageEntity>> QVUserEntity::userMessages() const {
    return toManyAs<QVMessageEntity>("userMessages");
}

// Computed anew from typeRaw at each call, so it follows setTypeRaw at once. Matching is exact:
// "agent" gives Agent, while "Agent", or the empty text read from a record without a type, gives
// nothing.
std::optional<QVUserEntity::UserType> QVUserEntity::type() const { return fromRaw<UserType>(typeRaw()); }

void QVUserEntity::setType(UserType value) { setTypeRaw(std::string(rawValue(value))); }

// The space is added even when a name is missing: with both names empty the result is a single
// space, not an empty text.
std::string QVUserEntity::fullName() const { return firstName() + " " + lastName(); }

// Asking can be the first use of the user manager, which then loads or makes the consumer id.
// Without an id the answer is false; has_value() has to come first because the id is dereferenced
// right after it.
bool QVUserEntity::isMe() const {
    const auto& consumerId = UserManager::instance().myUserID();
    return consumerId.has_value() && *consumerId == uid();
}

// An optional without a value never equals a case, so a user with an unknown type text is simply
// not a controller.
bool QVUserEntity::isController() const { return type() == UserType::Controller; }

// The entity name is taken from the record's own description, not from ENTITY_NAME, so a subclass
// needs no override. A user "u1" with typeRaw "agent" ends in "uid: u1, type: Agent>"; an unknown
// type text prints as nil.
std::string QVUserEntity::description() const {
    const auto kind = type();
    return "<" + entity().name() + " uid: " + uid() + ", type: " + (kind ? std::string(caseName(*kind)) : "nil") +
           ">";
}

}  // namespace orvanta
