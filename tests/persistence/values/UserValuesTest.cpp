/*
 * Checks that small value types hold exactly what they were built from: a user copied out of a
 * stored entity, a ring with its state texts, a notification payload and upload data. Tests that
 * need stored entities use the fixture and create them through the data manager or the entity
 * class; the others build their values directly. The user tests compare the whole description
 * string, so one check covers each field's value, order and nil text.
 */
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "persistence/values/NotificationPayload.h"
#include "persistence/values/QVUser.h"
#include "persistence/values/Ring.h"
#include "persistence/values/UploadInfo.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

class UserValuesTest : public StoredModelTest {};

TEST_F(UserValuesTest, CopyOfAnEmptyStoredUserHasEmptyNamesAndAbsentContacts) {
    auto user = DataManager::instance().createObject<QVUserEntity>(true);
    const QVUser copy(*user);
    // Names and uid come back present but empty from an entity with nothing set, whereas a
    // default-built QVUser has them absent and prints nil.
    EXPECT_EQ(copy.firstName, "");
    EXPECT_EQ(copy.lastName, "");
    EXPECT_EQ(copy.uid, "");
    EXPECT_FALSE(copy.nickName.has_value());
    EXPECT_FALSE(copy.profileImageURL.has_value());
    EXPECT_FALSE(copy.phoneNumber.has_value());
    EXPECT_FALSE(copy.employeeID.has_value());
    EXPECT_EQ(copy.description(),
              "firstName: , lastName: , nickName: nil, profileImageURL: nil, phoneNumber: nil, uid: , "
              "employeeID: nil");
}

TEST_F(UserValuesTest, CopyTakesEveryFieldAndDoesNotFollowLaterChanges) {
    auto user = DataManager::instance().createObject<QVUserEntity>(true);
    user->setUid("u-1");
    user->setFirstName("Ada");
    user->setLastName("Lovelace");
    user->setNickName("ada");
    user->setProfileImageURL("https://example.test/a.png");
    user->setPhoneNumber("+100");
    user->setEmployeeID("E7");
    const QVUser copy(*user);
    // Changed only after the copy was taken; the description below must still say Ada, which shows
    // the copy does not read through to the entity.
    user->setFirstName("Changed");

    EXPECT_EQ(copy.description(),
              "firstName: Ada, lastName: Lovelace, nickName: ada, profileImageURL: https://example.test/a.png, "
              "phoneNumber: +100, uid: u-1, employeeID: E7");
}

TEST(QVUserTest, ConstructorTakesUidFourthAndDefaultsEverythingToAbsent) {
    EXPECT_EQ(QVUser().description(),
              "firstName: nil, lastName: nil, nickName: nil, profileImageURL: nil, phoneNumber: nil, uid: nil, "
              "employeeID: nil");
    // Each argument is a different letter, so a swapped position shows up: "U" in fourth place
    // must land in uid, between the image URL "P" and the phone number "T".
    const QVUser user("F", "L", "N", "U", "P", "T", "E");
    EXPECT_EQ(user.uid, "U");
    EXPECT_EQ(user.profileImageURL, "P");
    EXPECT_EQ(user.phoneNumber, "T");
    EXPECT_EQ(user.employeeID, "E");
}

TEST(RingTest, RingStateRawTextsAreExact) {
    EXPECT_EQ(fromRaw<RingState>("ACCEPTED"), RingState::ACCEPTED);
    EXPECT_EQ(fromRaw<RingState>("WAITING"), RingState::WAITING);
    // Matching is case-sensitive, and unknown or empty text gives no value instead of a default
    // state.
    EXPECT_FALSE(fromRaw<RingState>("accepted").has_value());
    EXPECT_FALSE(fromRaw<RingState>("").has_value());
    // Round trip from state to text and back. The list is written by hand, so a new state is
    // covered only once it is added here.
    for (auto state : {RingState::ACCEPTED, RingState::CANCELLED, RingState::EXPIRED, RingState::REJECTED,
                       RingState::WAITING}) {
        EXPECT_EQ(fromRaw<RingState>(rawValue(state)), state);
    }
    const Ring ring("r", RingState::EXPIRED, "b", "c", std::nullopt, "s", platform::foundation::Date(5));
    EXPECT_EQ(ring.ringState, RingState::EXPIRED);
    EXPECT_FALSE(ring.consumerId.has_value());
    EXPECT_EQ(ring.ringExpiration, platform::foundation::Date(5));
}

TEST_F(UserValuesTest, PayloadAndUploadInfoKeepWhatTheyAreGiven) {
    // A payload may be built without a conversation; the text is kept all the same.
    const NotificationPayload none(nullptr, "hello");
    EXPECT_EQ(none.conversation, nullptr);
    EXPECT_EQ(none.text, "hello");

    auto conversation = QVConversationEntity::conversation("brand");
    const NotificationPayload payload(conversation, "text");
    EXPECT_EQ(payload.conversation, conversation);

    // The value is wrapped in std::string because any_cast needs the exact stored type: a bare
    // literal would be held as const char* and the cast below would throw.
    const UploadInfo info({{"kind", std::string("photo")}}, "brand");
    EXPECT_EQ(info.brandID, "brand");
    EXPECT_EQ(std::any_cast<std::string>(info.imageInfo.at("kind")), "photo");
}

}  // namespace
}  // namespace orvanta::testing
