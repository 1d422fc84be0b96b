/*
 * Checks how stored conversations are pruned by age, cleared one at a time, cleared for a whole
 * brand, and listed. Each test builds conversations through the fixture's helpers, saves them,
 * calls the shared manager, then reads the outcome from three places: the store's contents, the
 * captured log, and a disk cleaner that records requests instead of touching files. The age limit
 * lives in the shared settings and the cleaner is installed globally, so both are put back after
 * each test. Failed deletions are forced with database triggers.
 */
#include "persistence/data/ConversationDataManager.h"
#include "persistence/data/ConversationDiskCleaner.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "foundation/additions/DateAdditions.h"
#include "platform/store/StoreFile.h"
#include "platform/store/Database.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

// Records what the conversation store asks of the disk.
class RecordingDiskCleaner : public ConversationDiskCleaner {
public:
    // Keeps the uid, not the entity, because the file's record is itself deleted from the store
    // during the calls under test.
    void deleteFileFromDisk(const std::shared_ptr<QVFileEntity>& file) override { deletedFiles.push_back(file->uid()); }
    void deleteAllPreviewImagesFromDisk(Completion completion, Failure failure) override {
        ++previewRemovals;
        // With failWith set both callbacks run, the failure first and then the completion, so a
        // caller must cope with hearing from both.
        if (failWith && failure) failure(*failWith);
        if (completion) completion();
    }

    std::vector<std::string> deletedFiles;
    int previewRemovals = 0;
    std::optional<platform::foundation::Error> failWith;
};

// The base fixture supplies the store, its context and the captured log. This one adds the
// recording cleaner and access to the age limit.
class ConversationDataManagerTest : public ConversationStoreTest {
protected:
    void SetUp() override {
        ConversationStoreTest::SetUp();
        ConversationDiskCleaner::install(cleaner);
    }

    void TearDown() override {
        // The settings object outlives the test, so a limit set through months would otherwise
        // leak into the next one. The rest undoes SetUp in reverse order, taking the cleaner out
        // before the base fixture ends.
        CoreSettings::shared().reset();
        ConversationDiskCleaner::install(nullptr);
        ConversationStoreTest::TearDown();
    }

    // Takes the state as raw text so that tests can use other spellings and unknown states.
    // Nothing is saved here; the tests call save() once their data is complete. A null lastMessage
    // leaves the conversation undated.
    std::shared_ptr<QVConversationEntity> conversationOf(const std::string& brandID, const std::string& stateRaw,
                                                         std::optional<Date> lastMessage, double created = 100) {
        auto conversation =
            QVConversationEntity::createNewConversation(BrandManager::instance().getOrCreateBrandByAccountID(brandID));
        conversation->setStateRaw(stateRaw);
        conversation->setCreationDate(Date(created));
        conversation->setLastMessageDate(lastMessage);
        return conversation;
    }

    // A message with a file record.
    std::shared_ptr<QVMessageEntity> addPhoto(const std::shared_ptr<QVConversationEntity>& conversation, double at) {
        auto message = addMessage(conversation, at);
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        // The uid comes from the whole seconds of the time, so a photo at 10 gets "file-10".
        // Photos in one test need different times to be told apart.
        file->setUid("file-" + std::to_string(static_cast<long long>(at)));
        message->setFile(file);
        return message;
    }

    std::size_t count(const char* entity) { return DataManager::instance().queryEntities(entity).size(); }

    // Deletions of messages with this uid fail in the store.
    void makeMessageUndeletable(const std::string& uid) {
        // The counter gives each trigger its own name, since a second CREATE TRIGGER with the same
        // name would fail.
        const std::string trigger = "stuck" + std::to_string(++triggers);
        // The trigger raises an error before the row goes, so the DELETE statement fails and the
        // message stays. The uid is matched whole, and a backslash in it is an ordinary character
        // in an SQL literal.
        ASSERT_FALSE(DataManager::persistentStoreCoordinator()->database().execute(std::string_view(
            "CREATE TRIGGER " + trigger + " BEFORE DELETE ON \"QVMessageEntity\" WHEN OLD.\"uid\" = '" + uid +
            "' BEGIN SELECT RAISE(ABORT, 'stuck'); END")));
    }

    // Reads the clock at each call, so a date made here lies slightly before the cut-off that a
    // later pruning works out for the same number of months.
    Date cutOff(std::int64_t back) { return DateAdditions::addMonths(Date::now(), -back); }

    // A reference into the shared settings: assigning to it changes the limit that the manager
    // sees at its next call.
    std::uint64_t& months = CoreSettings::shared().deleteClosedConversationOlderThanMonths;
    int triggers = 0;
    std::shared_ptr<RecordingDiskCleaner> cleaner = std::make_shared<RecordingDiskCleaner>();
};

TEST_F(ConversationDataManagerTest, PruningRemovesClosedConversationsUpToTheCutOff) {
    // The limit is not set here, so the default of 13 months applies, as the log line at the end
    // confirms. This conversation sits on the cut-off and must go.
    auto atCutOff = conversationOf("B1", "CLOSE", cutOff(13));
    addPhoto(atCutOff, 10);
    addMessage(atCutOff, 20);
    // One second inside the limit, so it stays, together with its message. The margin also has to
    // cover the time the test takes to reach the pruning.
    auto secondLater = conversationOf("B1", "CLOSE", cutOff(13).addingTimeInterval(1));
    addMessage(secondLater, 30);
    auto undated = conversationOf("B1", "CLOSE", std::nullopt);
    auto oldOpen = conversationOf("B1", "OPEN", cutOff(40));
    auto oldLocked = conversationOf("B1", "LOCKED", cutOff(40));
    save();

    ConversationDataManager::instance().deleteOldConversations();

    const auto left = DataManager::instance().getEntities<QVConversationEntity>();
    // Left are the one a second later, the undated one, the open one and the locked one. Age alone
    // does not remove a conversation: it must be closed and have a date.
    EXPECT_EQ(left.size(), 4u);
    EXPECT_FALSE(ManagedObjectAdditions::isValid(*atCutOff));
    // No pending changes means that the pruning saved its deletions itself.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(count("QVMessageEntity"), 1u);
    EXPECT_EQ(count("QVFileEntity"), 0u);
    EXPECT_EQ(cleaner->deletedFiles, std::vector<std::string>{"file-10"});
    // The file's line comes before its message's line.
    const auto records = logs->records();
    // Finds the first record that starts with the prefix. The iterators point into the same
    // vector, so comparing them compares the order of logging.
    auto at = [&](const std::string& prefix) {
        return std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.text.rfind(prefix, 0) == 0; });
    };
    EXPECT_LT(at("Deleting file from old conversation. file: "), at("Deleting message from old conversation. message: "));
    EXPECT_EQ(logs->lines(LogLevel::INFO, "Deleting older conversation from months: 13 conversation: ").size(), 1u);
}

TEST_F(ConversationDataManagerTest, MonthsZeroRemovesEveryClosedConversation) {
    // With zero months the date no longer matters: the undated conversation and the one dated an
    // hour ahead go as well. The lower-case "close" shows that the state is read without regard to
    // case.
    months = 0;
    conversationOf("B1", "CLOSE", Date::now());
    conversationOf("B1", "CLOSE", std::nullopt);
    conversationOf("B1", "close", Date::now().addingTimeInterval(3600));
    auto open = conversationOf("B1", "OPEN", cutOff(40));
    auto created = conversationOf("B1", "CREATED", std::nullopt);
    save();
    ConversationDataManager::instance().deleteOldConversations();
    EXPECT_EQ(DataManager::instance().getEntities<QVConversationEntity>(),
              (std::vector<std::shared_ptr<QVConversationEntity>>{open, created}));
}

TEST_F(ConversationDataManagerTest, ALimitBeyondTheCalendarDeletesNothingAndSaysSo) {
    // The first limit is the largest that fits a signed 64-bit number, the second does not fit at
    // all. Neither may wrap round into a usable cut-off.
    for (std::uint64_t limit : {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
                                std::numeric_limits<std::uint64_t>::max()}) {
        months = limit;
        // About 3,170 years before 1970, so almost any cut-off that came out by mistake would
        // delete it.
        conversationOf("B1", "CLOSE", Date(-1e11));
        save();
        logs->clear();
        ConversationDataManager::instance().deleteOldConversations();
        EXPECT_EQ(logs->lines(LogLevel::WARNING, "deleteOldConversations: no cut-off date").size(), 1u) << limit;
        EXPECT_TRUE(logs->lines(LogLevel::INFO, "Deleting").empty());
    }
    // One conversation from each pass of the loop, both still there.
    EXPECT_EQ(count("QVConversationEntity"), 2u);
}

TEST_F(ConversationDataManagerTest, NothingOldLogsNothing) {
    conversationOf("B1", "CLOSE", Date::now());
    save();
    // Drops what the preparation logged, so that the check below judges the pruning alone.
    logs->clear();
    ConversationDataManager::instance().deleteOldConversations();
    EXPECT_TRUE(logs->records().empty());
    EXPECT_EQ(count("QVConversationEntity"), 1u);
}

TEST_F(ConversationDataManagerTest, ClearingOneConversationLogsEachMessageBeforeItsFile) {
    auto conversation = conversationOf("B1", "CLOSE", Date::now());
    addPhoto(conversation, 10);
    auto empty = conversationOf("B1", "CLOSE", Date::now());
    save();
    logs->clear();
    EXPECT_TRUE(ConversationDataManager::instance().clearConversationFromDB(conversation));
    const auto records = logs->records();
    ASSERT_EQ(records.size(), 3u);
    // Here the message's line comes before its file's line, the reverse of the order in pruning.
    EXPECT_EQ(records[0].text.rfind("Deleting message from conversation. message: ", 0), 0u);
    EXPECT_EQ(records[1].text.rfind("Deleting file ", 0), 0u);
    EXPECT_EQ(records[2].text.rfind("Deleting conversation: ", 0), 0u);
    EXPECT_EQ(count("QVMessageEntity"), 0u);
    EXPECT_EQ(count("QVFileEntity"), 0u);

    logs->clear();
    EXPECT_TRUE(ConversationDataManager::instance().clearConversationFromDB(empty));
    // A conversation without messages leaves just its own line, and clearing it still counts as
    // success. A null conversation gives false.
    ASSERT_EQ(logs->records().size(), 1u);
    EXPECT_FALSE(ConversationDataManager::instance().clearConversationFromDB(nullptr));
}

TEST_F(ConversationDataManagerTest, AFailedMessageDeletionStopsTheConversationsRemoval) {
    auto conversation = conversationOf("B1", "CLOSE", Date::now());
    addMessage(conversation, 10)->setUid(std::string("kept\\1"));
    addMessage(conversation, 20);
    save();
    makeMessageUndeletable("kept\\1");
    EXPECT_FALSE(ConversationDataManager::instance().clearConversationFromDB(conversation));
    // One line for two messages shows that the loop ended at the failure. The conversation's own
    // line is absent, so a conversation is not removed while one of its messages could not be.
    EXPECT_EQ(logs->lines(LogLevel::INFO, "Deleting message from conversation. message: ").size(), 1u);
    EXPECT_TRUE(logs->lines(LogLevel::INFO, "Deleting conversation: ").empty());
}

TEST_F(ConversationDataManagerTest, ClearHistoryChecksFirstAndDeletesAfter) {
    // No conversation at all: nothing to clear.
    BrandQuery query("B1");
    EXPECT_FALSE(ConversationDataManager::instance().clearHistory(query));
    EXPECT_EQ(cleaner->previewRemovals, 0);

    // An open conversation keeps everything.
    auto open = conversationOf("B1", "OPEN", Date::now());
    auto closed = conversationOf("B1", "CLOSE", Date::now());
    addMessage(closed, 10);
    save();
    // The open conversation is found before anything is deleted, so the closed one keeps its
    // message and the preview images are not asked for.
    EXPECT_FALSE(ConversationDataManager::instance().clearHistory(query));
    EXPECT_EQ(count("QVConversationEntity"), 2u);
    EXPECT_EQ(cleaner->previewRemovals, 0);

    // Created, pending and locked ones neither stop the clearing nor are cleared.
    open->setStateRaw(std::string("PENDING"));
    conversationOf("B1", "CREATED", std::nullopt);
    save();
    cleaner->failWith = platform::foundation::Error("test", 3, {{platform::foundation::Error::LocalizedDescriptionKey,
                                                                 std::string("no folder access")}});
    // Failing to remove the preview images is only logged: the result is still true and the closed
    // conversation is gone. The two left are the pending and the created one.
    EXPECT_TRUE(ConversationDataManager::instance().clearHistory(query));
    EXPECT_FALSE(ManagedObjectAdditions::isValid(*closed));
    EXPECT_EQ(count("QVConversationEntity"), 2u);
    EXPECT_EQ(count("QVMessageEntity"), 0u);
    EXPECT_EQ(cleaner->previewRemovals, 1);
    EXPECT_EQ(logs->lines(LogLevel::ERROR, "clearHistory failed: no folder access").size(), 1u);

    // An empty closed list still removes the images.
    EXPECT_TRUE(ConversationDataManager::instance().clearHistory(query));
    EXPECT_EQ(cleaner->previewRemovals, 2);
}

TEST_F(ConversationDataManagerTest, ClearHistoryStopsAtTheFirstFailureAndKeepsTheImages) {
    // Both conversations get a message that cannot be deleted, so the first one taken fails
    // whichever it is, and the test does not depend on their order.
    for (const char* handler : {"first", "second"}) {
        auto conversation = conversationOf("B1", "CLOSE", Date::now());
        addMessage(conversation, 10)->setUid(std::string(handler) + "\\1");
        addMessage(conversation, 20);
    }
    save();
    makeMessageUndeletable("first\\1");
    makeMessageUndeletable("second\\1");
    BrandQuery query("B1");
    EXPECT_FALSE(ConversationDataManager::instance().clearHistory(query));
    EXPECT_EQ(cleaner->previewRemovals, 0);
    // Nothing was tried after the first failure.
    EXPECT_EQ(logs->lines(LogLevel::INFO, "Deleting message from conversation. message: ").size(), 1u);
}

TEST_F(ConversationDataManagerTest, SortedConversationsLeaveOutClosedOnesNeverQueried) {
    // Creation times run from 600 down to 200, which fixes the expected order, newest first. What
    // sets the two "CLOSE" conversations apart is their messages: this one has none, the next has
    // two.
    auto closedUnqueried = conversationOf("B1", "CLOSE", std::nullopt, 500);
    auto closedQueried = conversationOf("B1", "CLOSE", std::nullopt, 400);
    addMessage(closedQueried, 1);
    addMessage(closedQueried, 2);
    auto openUnqueried = conversationOf("B1", "OPEN", std::nullopt, 300);
    auto createdUnqueried = conversationOf("B1", "CREATED", std::nullopt, 600);
    auto legacyClosed = conversationOf("B1", "INACTIVE", std::nullopt, 200);
    save();
    BrandQuery query("B1");
    using List = ConversationDataManager::Conversations;
    EXPECT_EQ(ConversationDataManager::instance().getConversationsSortedByDate(query, false),
              (List{createdUnqueried, closedUnqueried, closedQueried, openUnqueried, legacyClosed}));
    // With the flag set, closed conversations without messages drop out, and "INACTIVE" counts as
    // closed too. Open and created ones stay even when empty.
    EXPECT_EQ(ConversationDataManager::instance().getConversationsSortedByDate(query, true),
              (List{createdUnqueried, closedQueried, openUnqueried}));
}

TEST_F(ConversationDataManagerTest, OpenConversationsAreCreatedOrOpenOfEveryBrand) {
    auto open = conversationOf("B1", "OPEN", std::nullopt, 1);
    auto created = conversationOf("B2", "CREATED", std::nullopt, 2);
    auto lower = conversationOf("B2", "open", std::nullopt, 3);
    // The states that must not be listed, including one that is unknown.
    for (const char* state : {"CLOSE", "LOCKED", "PENDING", "INACTIVE", "other"}) conversationOf("B1", state, std::nullopt);
    save();
    auto list = ConversationDataManager::instance().allOpenConversations();
    // The test relies on no order in the result, so it sorts by creation time, 1, 2, 3, before
    // comparing. Each conversation made by the helper has that date, so reading it is valid.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a->creationDate() < *b->creationDate(); });
    EXPECT_EQ(list, (ConversationDataManager::Conversations{open, created, lower}));
}

}  // namespace
}  // namespace orvanta::testing
