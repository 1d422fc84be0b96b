#include "facade/MessagingConfig.h"

#include "foundation/additions/DateAdditions.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/managers/BrandManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

// The settings object over a real store: what the host assigns is what the stored model reads.
class SettingsWiringTest : public ConversationStoreTest {
protected:
    void TearDown() override {
        CoreSettings::shared().reset();
        ConversationStoreTest::TearDown();
    }

    std::shared_ptr<QVConversationEntity> closedConversation(const std::string& brandID, Date lastMessage) {
        auto conversation =
            QVConversationEntity::createNewConversation(BrandManager::instance().getOrCreateBrandByAccountID(brandID));
        conversation->setStateRaw(std::string("CLOSE"));
        conversation->setCreationDate(Date(100));
        conversation->setLastMessageDate(lastMessage);
        return conversation;
    }

    std::size_t conversationCount() {
        return DataManager::instance().queryEntities(QVConversationEntity::ENTITY_NAME).size();
    }

    static Date monthsAgo(std::int64_t months) { return DateAdditions::addMonths(Date::now(), -months); }
};

TEST_F(SettingsWiringTest, AssignmentsReachTheStoredModelsReadings) {
    auto& config = MessagingConfig::shared();
    config.brandName = "Acme";
    config.qvDateTimeFormat = "HH:mm";
    config.retrieveAssignedAgentFromLastClosedConversation = false;
    config.ttrFirstTimeDelay = 3.5;
    config.ttrShowFrequencyInSeconds = 21;
    config.setDeleteClosedConversationOlderThanMonths(40);

    const auto& core = CoreSettings::shared();
    EXPECT_EQ(core.brandName, "Acme");
    EXPECT_EQ(core.qvDateTimeFormat, std::optional<std::string>("HH:mm"));
    EXPECT_FALSE(core.retrieveAssignedAgentFromLastClosedConversation);
    EXPECT_EQ(core.ttrFirstTimeDelay, 3.5);
    EXPECT_EQ(core.ttrShowFrequencyInSeconds, 21U);
    EXPECT_EQ(core.deleteClosedConversationOlderThanMonths, 40U);

    // Read at each use: a brand made now takes the name assigned now.
    config.brandName = "Acme Two";
    auto brand = BrandManager::instance().getOrCreateBrandByAccountID("account-1");
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->name(), std::optional<std::string>("Acme Two"));
}

TEST_F(SettingsWiringTest, AssigningTheMonthsPrunesClosedConversationsOlderThanThat) {
    auto& config = MessagingConfig::shared();
    closedConversation("brand-1", monthsAgo(5));
    closedConversation("brand-2", monthsAgo(2));
    save();
    ASSERT_EQ(conversationCount(), 2U);

    config.setDeleteClosedConversationOlderThanMonths(3);
    EXPECT_EQ(conversationCount(), 1U);

    // The same value again runs the pass again.
    closedConversation("brand-3", monthsAgo(4));
    save();
    config.setDeleteClosedConversationOlderThanMonths(3);
    EXPECT_EQ(conversationCount(), 1U);

    // Beyond the signed 64-bit month count: stored, but no pass on a meaningless age.
    const auto huge = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    config.setDeleteClosedConversationOlderThanMonths(huge);
    EXPECT_EQ(config.deleteClosedConversationOlderThanMonths(), huge);
    EXPECT_EQ(logs->lines(LogLevel::WARNING, "deleteClosedConversationOlderThanMonths out of range").size(), 1U);
    EXPECT_EQ(conversationCount(), 1U);

    config.setDeleteClosedConversationOlderThanMonths(0);
    EXPECT_EQ(conversationCount(), 0U);
}

TEST_F(SettingsWiringTest, MonthsAssignedOffTheMainQueuePruneOnIt) {
    auto& config = MessagingConfig::shared();
    closedConversation("brand-1", monthsAgo(5));
    closedConversation("brand-2", monthsAgo(2));
    save();

    // The store belongs to the main queue: a host thread's assignment is carried there.
    std::thread([&config] { config.setDeleteClosedConversationOlderThanMonths(3); }).join();
    EXPECT_EQ(conversationCount(), 2U);
    runUntilIdle();
    EXPECT_EQ(config.deleteClosedConversationOlderThanMonths(), 3U);
    EXPECT_EQ(conversationCount(), 1U);
}

TEST_F(SettingsWiringTest, MakingTheSettingsObjectPrunesNothing) {
    // A fresh process, so that this test makes the settings object itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's own test folder outlives it: it leaves without running the fixture's destructor.
    const TemporaryDirectoryForChildren childrensFolder;
    EXPECT_EXIT(
        {
            closedConversation("brand-1", monthsAgo(30));
            save();
            EXPECT_EQ(MessagingConfig::shared().deleteClosedConversationOlderThanMonths(), 13U);
            EXPECT_EQ(conversationCount(), 1U);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvanta::testing
