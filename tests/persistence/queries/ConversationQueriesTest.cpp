/*
 * Covers the smaller pieces around conversation queries: the raw texts of the query types, the
 * parameters handed to a conversation view, and the query by brand and skill. That last query
 * lists nothing and relates to nothing, yet it still builds a key and can create conversations for
 * its brand. Its tests use the store fixture, and a new conversation is saved only once the queued
 * work runs.
 */
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/entities/QVAccountEntity.h"
#include "persistence/queries/BrandAndSkillQuery.h"
#include "persistence/queries/ConversationQueryType.h"
#include "persistence/queries/QVConversationViewParams.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::store::key;

TEST(ConversationQueryTypeTest, RawTextsMatchExactly) {
    EXPECT_EQ(fromRaw<ConversationQueryType>("Brand"), ConversationQueryType::Brand);
    EXPECT_EQ(fromRaw<ConversationQueryType>("Consumer"), ConversationQueryType::Consumer);
    EXPECT_EQ(fromRaw<ConversationQueryType>("brand"), std::nullopt);
    // BrandAndSkillQuery gives this text as its type, so turning a query's type text into the enum
    // can yield nothing.
    EXPECT_EQ(fromRaw<ConversationQueryType>("deprecated"), std::nullopt);
    EXPECT_EQ(rawValue(ConversationQueryType::Consumer), "Consumer");
}

TEST(ConversationViewParamsTest, StoresItsArgumentsUnchanged) {
    auto query = std::make_shared<BrandAndSkillQuery>("S9", "B1");
    // With two arguments the second is the view-only flag and the container stays null; the longer
    // form puts the container in between.
    QVConversationViewParams withoutContainer(query, true);
    EXPECT_EQ(withoutContainer.conversationQuery, query);
    EXPECT_EQ(withoutContainer.containerViewController, nullptr);
    EXPECT_TRUE(withoutContainer.isViewOnly);
    QVConversationViewParams readWrite(query, nullptr, false);
    EXPECT_FALSE(readWrite.isViewOnly);
}

class BrandAndSkillQueryTest : public ConversationStoreTest {};

TEST_F(BrandAndSkillQueryTest, ListsNothingAndRelatesToNothing) {
    // An open conversation of the same brand is stored first, so the empty answers below cannot
    // come from an empty store.
    auto ofBrand = makeConversation("B1");
    ofBrand->setStateRaw(std::string("OPEN"));
    save();
    BrandAndSkillQuery query("S9", "B1");
    EXPECT_EQ(query.getQueryUID(), "B1_S9");
    EXPECT_EQ(query.getQueryType(), "deprecated");
    EXPECT_EQ(query.getBrandID(), "B1");
    EXPECT_EQ(query.getConversations(), std::nullopt);
    EXPECT_EQ(query.getConversations(key("stateRaw") == "OPEN"), std::nullopt);
    EXPECT_EQ(query.getClosedConversations(), std::nullopt);
    EXPECT_EQ(query.getLatestClosedConversation(3), std::nullopt);
    EXPECT_EQ(query.getActiveConversation(), nullptr);
    EXPECT_EQ(query.getOpenConversation(), nullptr);
    EXPECT_FALSE(query.isConversationRelatedToQuery(ofBrand));
}

TEST_F(BrandAndSkillQueryTest, QueryKeyJoinsTheIdsWithoutEscaping) {
    // The key cannot be split back into its ids: B_1 with S_9 gives the same text as B with 1_S_9.
    // A missing skill counts as empty text and leaves the underscore.
    const std::tuple<std::string, std::optional<std::string>, std::string> cases[] = {
        {"B1", "S9", "B1_S9"}, {"", "S9", "_S9"}, {"B_1", "S_9", "B_1_S_9"}, {"B1", std::nullopt, "B1_"}};
    for (const auto& [brand, skill, uid] : cases) {
        BrandAndSkillQuery query("first", brand);
        // Replaces the skill given to the constructor, so the key must be built from the current
        // value on each call.
        query.skillID = skill;
        EXPECT_EQ(query.getQueryUID(), uid);
        const auto properties = query.getQueryProperties();
        ASSERT_EQ(properties.size(), 1u);
        if (skill) {
            EXPECT_EQ(std::any_cast<std::string>(properties.at("skillID")), *skill);
        } else {
            // A missing skill stays in the properties as a null pointer value. The pointer form of
            // the cast answers null for another type instead of throwing.
            EXPECT_TRUE(std::any_cast<std::nullptr_t>(&properties.at("skillID")) != nullptr);
        }
    }
}

TEST_F(BrandAndSkillQueryTest, CreatesConversationsOfItsBrandAndSavesThemLater) {
    BrandAndSkillQuery query("S9", "B7");
    auto conversation = query.createNewConversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_NE(conversation->ownerBrand(), nullptr);
    EXPECT_EQ(conversation->ownerBrand()->uid(), "B7");
    EXPECT_EQ(conversation->state(), QVConversationEntity::ConversationState::Created);
    EXPECT_TRUE(context->hasChanges());
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(DataManager::instance().getEntities<QVAccountEntity>().size(), 1u);
    // Nothing has given the new brand a name, so the answer is empty text.
    EXPECT_EQ(query.getBrandName(), "");
}

}  // namespace
}  // namespace orvanta::testing
