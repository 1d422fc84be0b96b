/*
 * Checks how a brand selects among its conversations and what survives a trip through the store.
 * Each test starts with one unsaved brand and adds conversations that differ in state, resolved
 * flag and last message date, so that each brand query has both matching and non-matching rows.
 * Most checks run on unsaved objects; save() is called where stored values or a stored date
 * comparison matter.
 */
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVCampaignEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

#include <set>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;
using platform::store::key;
using State = QVConversationEntity::ConversationState;

class BrandEntityTest : public StoredModelTest {
protected:
    void SetUp() override {
        StoredModelTest::SetUp();
        brand = DataManager::instance().createObject<QVBrandEntity>(true);
        brand->setUid("brand");
    }

    // The state is written as raw text, which bypasses the transition guard: a new conversation
    // starts in CREATED and could not go straight to CLOSE through setState.
    std::shared_ptr<QVConversationEntity> add(State state, bool resolved, std::optional<double> lastMessage) {
        auto conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setStateRaw(std::string(rawValue(state)));
        conversation->setResolved(resolved);
        if (lastMessage) conversation->setLastMessageDate(Date(*lastMessage));
        return conversation;
    }

    std::shared_ptr<QVBrandEntity> brand;
};

TEST_F(BrandEntityTest, ConversationsWithAndWithoutPredicate) {
    EXPECT_TRUE(brand->getConversations().empty());
    auto open = add(State::Open, false, 100);
    auto closed = add(State::Close, true, 200);
    auto created = add(State::Created, false, std::nullopt);

    const auto all = brand->getConversations();
    // Compared as sets because the order of the result is not part of what is checked.
    EXPECT_EQ(std::set(all.begin(), all.end()),
              (std::set<std::shared_ptr<QVConversationEntity>>{open, closed, created}));
    EXPECT_TRUE(brand->getConversations(key("stateRaw") == "LOCKED").empty());
    EXPECT_EQ(brand->getConversations(key("stateRaw") == "CLOSE"),
              std::vector<std::shared_ptr<QVConversationEntity>>{closed});
    // Unsaved changes count, and computed properties are readable by key.
    open->setStateRaw("CLOSE");
    EXPECT_EQ(brand->getConversations(key("stateRaw") == "CLOSE").size(), 2u);
    // None of the three has a message or an accepted sequence, so the computed property is true
    // for all of them.
    EXPECT_EQ(brand->getConversations(key("shouldQueryMessages") == true).size(), 3u);
    save();
    // A date attribute is compared with plain seconds: 100 fails, 200 passes, and the conversation
    // without a date does not match.
    EXPECT_EQ(brand->getConversations(key("lastMessageDate") > 150.0),
              std::vector<std::shared_ptr<QVConversationEntity>>{closed});
}

TEST_F(BrandEntityTest, CreatedConversationIsTheFirstUnresolvedOneInCreated) {
    add(State::Open, false, std::nullopt);
    add(State::Created, true, std::nullopt);
    // Each of the two fails one half of the condition: the first is unresolved but open, the
    // second is in CREATED but resolved.
    EXPECT_EQ(brand->getCreatedConversation(), nullptr);
    auto created = add(State::Created, false, std::nullopt);
    EXPECT_EQ(brand->getCreatedConversation(), created);
}

TEST_F(BrandEntityTest, LastMessageTimeStampCountsOnlyResolvedConversations) {
    add(State::Open, false, 900);
    // The only date belongs to an unresolved conversation, so the result falls back to zero
    // seconds.
    EXPECT_EQ(brand->getLastMessageTimeStamp(), Date(0));
    add(State::Close, true, 300);
    add(State::Close, true, 500.5);
    add(State::Close, true, std::nullopt);
    // The latest resolved date wins: 500.5 over 300, with the dateless one ignored. The unresolved
    // 900 would win if it were counted.
    EXPECT_EQ(brand->getLastMessageTimeStamp(), Date(500.5));
    EXPECT_FALSE(brand->isAuthenticated());
}

TEST_F(BrandEntityTest, StoredValuesAndCampaigns) {
    brand->setName("Acme");
    brand->setHidden(true);
    brand->setDateJoined(Date(42));
    auto campaign = DataManager::instance().createObject<QVCampaignEntity>(true);
    campaign->setUid("c1");
    campaign->setName("Spring");
    campaign->setOwnerBrand(brand);
    save();
    // Refreshing after the save makes the checks below cover stored values and not just what the
    // setters left in memory.
    context->refreshAllObjects();

    auto found = DataManager::instance().getEntityById<QVBrandEntity>("brand");
    // Pointer equality: the look-up returns the object already held, not a second copy of the row.
    ASSERT_EQ(found, brand);
    EXPECT_EQ(found->name(), "Acme");
    EXPECT_TRUE(found->hidden());
    EXPECT_EQ(found->dateJoined(), Date(42));
    ASSERT_EQ(found->brandCampaigns().size(), 1u);
    EXPECT_EQ(found->brandCampaigns()[0]->name(), "Spring");
    EXPECT_EQ(campaign->ownerBrand(), brand);
    EXPECT_FALSE(found->iconURL().has_value());
}

}  // namespace
}  // namespace orvanta::testing
