/*
 * Checks how BrandManager finds or makes the brand for an account id. A look-up tries the accounts
 * first, ignoring case, then the brands by exact uid, and creates whatever is still missing. New
 * objects are visible to queries at once but reach the store only when the main run loop has run,
 * so the tests call runUntilIdle before they count stored rows. The manager also keeps a map of
 * brands, filled on creation and by look-ups.
 */
#include "persistence/entities/QVAccountEntity.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "persistence/managers/BrandManager.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::store::key;

class BrandManagerTest : public StoredModelTest {
protected:
    // Fixes the name and the time that a new brand takes over, so tests can compare both exactly.
    void SetUp() override {
        StoredModelTest::SetUp();
        CoreSettings::shared().brandName = "Acme";
        clock->set(1'700'000'000.0);
    }

    // The settings are shared by the whole process, so without the reset "Acme" would carry over
    // into later tests.
    void TearDown() override {
        CoreSettings::shared().reset();
        StoredModelTest::TearDown();
    }

    std::vector<std::shared_ptr<QVAccountEntity>> accounts() {
        return DataManager::instance().queryEntities<QVAccountEntity>();
    }
    std::vector<std::shared_ptr<QVBrandEntity>> brands() { return DataManager::instance().queryEntities<QVBrandEntity>(); }

};

TEST_F(BrandManagerTest, FirstLookupMakesAccountAndBrandAndSavesThemLater) {
    auto& manager = BrandManager::instance();
    auto brand = manager.getOrCreateBrandByAccountID("BrandA");
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->uid(), "BrandA");
    EXPECT_EQ(brand->name(), "Acme");
    EXPECT_FALSE(brand->hidden());
    ASSERT_TRUE(brand->dateJoined().has_value());
    EXPECT_EQ(brand->dateJoined()->timeIntervalSince1970(), 1'700'000'000.0);

    const auto stored = accounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->accountId(), "BrandA");
    EXPECT_EQ(stored[0]->brand(), brand);
    // Linking the account to the brand must also show up on the brand's side.
    ASSERT_EQ(brand->accounts().size(), 1u);

    // The save is queued on the main queue, not done inside the call.
    EXPECT_EQ(storedCount("QVAccountEntity"), 0u);
    runUntilIdle();
    EXPECT_EQ(storedCount("QVAccountEntity"), 1u);
    EXPECT_EQ(storedCount("QVBrandEntity"), 1u);
    EXPECT_EQ(manager.brands.at("BrandA"), brand);
}

TEST_F(BrandManagerTest, AccountMatchesIgnoringCaseSoOtherCaseFindsTheSameBrand) {
    auto& manager = BrandManager::instance();
    auto first = manager.getOrCreateBrandByAccountID("BrandA");
    // Before and after the queued save: pending inserts count for the look-up too.
    auto again = manager.getOrCreateBrandByAccountID("branda");
    runUntilIdle();
    auto third = manager.getOrCreateBrandByAccountID("BRANDA");
    runUntilIdle();

    EXPECT_EQ(again, first);
    EXPECT_EQ(third, first);
    EXPECT_EQ(storedCount("QVAccountEntity"), 1u);
    EXPECT_EQ(storedCount("QVBrandEntity"), 1u);
    // The map is keyed by the id as it was asked for, so two spellings hold the same brand under
    // two keys.
    EXPECT_EQ(manager.brands.at("BrandA"), first);
    EXPECT_EQ(manager.brands.at("branda"), first);
}

TEST_F(BrandManagerTest, AccountMatchFoldsUnicodeCase) {
    auto& manager = BrandManager::instance();
    auto first = manager.getOrCreateBrandByAccountID("Straße-Ärzte");
    runUntilIdle();
    // Full case folding: "ß" folds to "ss", "Ä" to "ä".
    EXPECT_EQ(manager.getOrCreateBrandByAccountID("STRASSE-äRZTE"), first);
    runUntilIdle();
    // Lowering single characters would not be enough: "ß" is one character and "SS" two, so the
    // look-up would miss and store a second account.
    EXPECT_EQ(storedCount("QVAccountEntity"), 1u);
}

TEST_F(BrandManagerTest, RepeatedLookupWritesNothing) {
    auto& manager = BrandManager::instance();
    auto brand = manager.getOrCreateBrandByAccountID("BrandA");
    runUntilIdle();
    // The new name and the later time would show up in the brand if a repeated look-up filled in
    // its details again.
    CoreSettings::shared().brandName = "Renamed";
    clock->set(1'800'000'000.0);
    EXPECT_EQ(manager.getOrCreateBrandByAccountID("BrandA"), brand);
    // Checked before the run loop turns, while a change made by the look-up would still be
    // pending.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(brand->name(), "Acme");
    EXPECT_EQ(brand->dateJoined()->timeIntervalSince1970(), 1'700'000'000.0);
}

TEST_F(BrandManagerTest, BrandWithoutAccountGetsOnlyAnAccountAndItsDetails) {
    // As the conversation factory leaves it: a brand with a uid and nothing else.
    auto conversation = QVConversationEntity::conversation("BrandB");
    ASSERT_NE(conversation, nullptr);
    runUntilIdle();
    auto existing = DataManager::instance().getEntityById<QVBrandEntity>("BrandB");
    ASSERT_NE(existing, nullptr);
    // The name has to be missing at this point, or the check below could not show that the look-up
    // fills it in.
    EXPECT_FALSE(existing->name().has_value());

    auto brand = BrandManager::instance().getOrCreateBrandByAccountID("BrandB");
    runUntilIdle();
    EXPECT_EQ(brand, existing);
    EXPECT_EQ(brand->name(), "Acme");
    EXPECT_FALSE(brand->hidden());
    EXPECT_TRUE(brand->dateJoined().has_value());
    EXPECT_EQ(storedCount("QVBrandEntity"), 1u);
    EXPECT_EQ(storedCount("QVAccountEntity"), 1u);
    // The conversation still hangs on this brand, so the brand was completed and not replaced.
    EXPECT_EQ(brand->getConversations().size(), 1u);
}

TEST_F(BrandManagerTest, BrandUidMatchesExactlySoOtherCaseMakesASecondBrand) {
    // A brand without an account can be found only by its uid, which is the step under test.
    auto brandB = DataManager::instance().createObject<QVBrandEntity>(true);
    brandB->setUid("BrandB");
    save();

    auto upper = BrandManager::instance().getOrCreateBrandByAccountID("BRANDB");
    runUntilIdle();
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, brandB);
    EXPECT_EQ(upper->uid(), "BRANDB");
    EXPECT_EQ(storedCount("QVBrandEntity"), 2u);
    // The older brand gets no account. That is why the look-up below ends at the new one: the
    // account match ignores case and comes before the uid match.
    EXPECT_TRUE(brandB->accounts().empty());
    // The account of "BRANDB" now answers for "BrandB" as well.
    EXPECT_EQ(BrandManager::instance().getOrCreateBrandByAccountID("BrandB"), upper);
}

TEST_F(BrandManagerTest, AccountWhoseBrandIsGoneIsLinkedAgain) {
    // An account with no brand, asked for below in another case.
    auto account = DataManager::instance().createObject<QVAccountEntity>(true);
    account->setAccountId("Orphan");
    save();

    auto brand = BrandManager::instance().getOrCreateBrandByAccountID("orphan");
    runUntilIdle();
    ASSERT_NE(brand, nullptr);
    // The new brand takes the id as asked, "orphan", while the existing account keeps its own
    // spelling, "Orphan".
    EXPECT_EQ(brand->uid(), "orphan");
    EXPECT_EQ(account->brand(), brand);
    EXPECT_EQ(account->accountId(), "Orphan");
    EXPECT_EQ(storedCount("QVAccountEntity"), 1u);
    EXPECT_EQ(storedCount("QVBrandEntity"), 1u);
}

TEST_F(BrandManagerTest, CreationHoldsStoredBrandsByUidAndClearingEmptiesThem) {
    for (const char* uid : {"One", "Two"}) {
        auto brand = DataManager::instance().createObject<QVBrandEntity>(true);
        brand->setUid(std::string(uid));
    }
    save();

    // First use of the manager in this test, after the brands exist. It fills its map when it is
    // created, so an earlier call would have found none.
    auto& manager = BrandManager::instance();
    EXPECT_EQ(manager.brands.size(), 2u);
    EXPECT_EQ(manager.brands.at("One")->uid(), "One");

    logs->clear();
    manager.clearManager();
    EXPECT_TRUE(manager.brands.empty());
    EXPECT_EQ(logs->lines(LogLevel::TRACE, "BrandManager - clearManager").size(), 1u);
    manager.getOrCreateBrandByAccountID("Two");
    // Clearing does not lead to a reload: only the brand asked for returns to the map, and "One"
    // stays out.
    EXPECT_EQ(manager.brands.size(), 1u);
}

TEST_F(BrandManagerTest, WithTheDefaultSettingTheBrandNameIsEmpty) {
    // Takes back the name given in SetUp. The brand's name is then present but empty, unlike the
    // absent name of a brand that no look-up has completed.
    CoreSettings::shared().reset();
    auto brand = BrandManager::instance().getOrCreateBrandByAccountID("Plain");
    EXPECT_EQ(brand->name(), "");
}

}  // namespace
}  // namespace orvanta::testing
