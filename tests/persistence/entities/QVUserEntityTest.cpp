/*
 * Checks how a user entity turns stored texts into typed values and joined names, how it decides
 * whether it is the local consumer, and what a save and a reload preserve. The entities come from
 * the shared DataManager, working on the store that the fixture opens before the test body runs.
 * Round-trip tests save, then refresh the context, and only then look the entity up again. The
 * identity test also drives UserManager, because the id held there decides the answer.
 */
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/entities/QVUserProfileEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "persistence/managers/UserManager.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using UserType = QVUserEntity::UserType;

class UserEntityTest : public StoredModelTest {
protected:
    std::shared_ptr<QVUserEntity> makeUser(const std::string& uid = "u") {
        auto user = DataManager::instance().createObject<QVUserEntity>(true);
        user->setUid(uid);
        return user;
    }
};

TEST_F(UserEntityTest, TypeReadsOnlyTheExactRawTexts) {
    struct Case {
        std::optional<std::string> raw;
        std::optional<UserType> type;
    };
    // Matching is by exact text: "agent" gives Agent, while "Agent" and " agent" give no type. The
    // raw setter takes any text, so type() has to report the unknown ones as absent.
    const Case cases[] = {
        {"consumer", UserType::Consumer}, {"agent", UserType::Agent},       {"controller", UserType::Controller},
        {"reader", UserType::Reader},     {"manager", UserType::Manager},   {"Agent", std::nullopt},
        {"AGENT", std::nullopt},          {"", std::nullopt},               {std::nullopt, std::nullopt},
        {" agent", std::nullopt},
    };
    auto user = makeUser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<absent>"));
        user->setTypeRaw(c.raw);
        EXPECT_EQ(user->type(), c.type);
        // An absent type compares unequal to Controller, so unreadable text must also answer false
        // here.
        EXPECT_EQ(user->isController(), c.type == UserType::Controller);
    }
    user->setType(UserType::Controller);
    EXPECT_EQ(user->typeRaw(), "controller");
    EXPECT_TRUE(user->isController());
}

TEST_F(UserEntityTest, FullNameJoinsWithOneSpaceAndTrimsNothing) {
    struct Case {
        std::optional<std::string> first;
        std::optional<std::string> last;
        std::string full;
    };
    // A missing name counts as empty and the joining space stays, so two missing names give " ".
    // Likewise " Ada " with "" gives " Ada  ", its own trailing space plus the joining one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, " "},
        {"Ada", std::nullopt, "Ada "},
        {std::nullopt, "Lovelace", " Lovelace"},
        {"Ada", "Lovelace", "Ada Lovelace"},
        {" Ada ", "", " Ada  "},
    };
    auto user = makeUser();
    for (const auto& c : cases) {
        user->setFirstName(c.first);
        user->setLastName(c.last);
        EXPECT_EQ(user->fullName(), c.full);
    }
}

TEST_F(UserEntityTest, TextsReadEmptyAndOptionalsStayAbsent) {
    // Made without makeUser, which would set the uid that is expected to be empty here.
    auto user = DataManager::instance().createObject<QVUserEntity>(true);
    EXPECT_EQ(user->uid(), "");
    EXPECT_EQ(user->firstName(), "");
    EXPECT_EQ(user->typeRaw(), "");
    EXPECT_FALSE(user->nickName().has_value());
    EXPECT_FALSE(user->lastUpdated().has_value());
    EXPECT_FALSE(user->employeeID().has_value());
}

TEST_F(UserEntityTest, IsMeFollowsTheConsumerIdTheManagerHolds) {
    auto& manager = UserManager::instance();
    // The manager loads or makes the consumer id when it is created, so the optional holds a value
    // here.
    const auto id = *manager.myUserID();
    auto me = makeUser(id);
    auto other = makeUser("someone-else");
    auto noUid = DataManager::instance().createObject<QVUserEntity>(true);
    EXPECT_TRUE(me->isMe());
    EXPECT_FALSE(other->isMe());
    EXPECT_FALSE(noUid->isMe());

    manager.clearManager();
    EXPECT_FALSE(me->isMe());
    // Now both sides lack an id. Two missing ids must not count as a match.
    EXPECT_FALSE(noUid->isMe());
    // Clearing left the id in the defaults suite, so loading brings the same one back.
    manager.loadUserID();
    EXPECT_TRUE(me->isMe());
}

TEST_F(UserEntityTest, NamesAreStoredAndReadBackButNeverDescribed) {
    auto user = makeUser("u-9");
    user->setFirstName("Ada");
    user->setLastName("Lovelace");
    user->setPhoneNumber("+44 1");
    user->setType(UserType::Agent);
    user->setLastUpdated(platform::foundation::Date(1234.5));
    save();
    context->refreshAllObjects();

    auto found = DataManager::instance().getEntityById<QVUserEntity>("u-9");
    ASSERT_EQ(found, user);
    EXPECT_EQ(found->fullName(), "Ada Lovelace");
    EXPECT_EQ(found->phoneNumber(), "+44 1");
    EXPECT_EQ(found->lastUpdated(), platform::foundation::Date(1234.5));
    // The description holds uid and type alone, so that the names and the phone number set above
    // do not end up wherever it is printed.
    EXPECT_EQ(found->description(), "<QVUserEntity uid: u-9, type: Agent>");
}

TEST_F(UserEntityTest, MessagesOfAUserAreItsOwnedMessages) {
    auto user = makeUser();
    auto message = DataManager::instance().createObject<QVMessageEntity>(true);
    // Only the message's side of the relation is set; the user's list has to follow from it.
    message->setOwnerUser(user);
    ASSERT_EQ(user->userMessages().size(), 1u);
    EXPECT_EQ(user->userMessages()[0], message);
}

TEST_F(UserEntityTest, ProfileEntityIsAUserWithThreeMoreTexts) {
    auto profile = DataManager::instance().createObject<QVUserProfileEntity>(true);
    profile->setUid("p-1");
    profile->setType(UserType::Manager);
    profile->setEmail("a@example.test");
    profile->setFbProfile("fb");
    profile->setToken("tok");
    save();
    context->refreshAllObjects();

    // Looked up as a user, it comes back as the profile it is.
    auto asUser = DataManager::instance().getEntityById<QVUserEntity>("p-1");
    // The cast succeeds only if the object was made as the sub-entity, not as a plain user.
    auto typed = std::dynamic_pointer_cast<QVUserProfileEntity>(asUser);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->email(), "a@example.test");
    EXPECT_EQ(typed->fbProfile(), "fb");
    EXPECT_EQ(typed->token(), "tok");
    EXPECT_EQ(typed->type(), UserType::Manager);
}

}  // namespace
}  // namespace orvanta::testing
