/*
 * Checks that look-ups are answered through an index, and that message look-ups load no more
 * objects than they need. Each test stores its data, starts a StatementRecorder on the store's
 * connection, makes the look-up and passes the recorded SQL to planOf, which asks SQLite for the
 * query plan; the index name must appear in it. The recorder has to start after the set-up,
 * because planOf takes the first statement that contains the marker.
 */
#include "StackTestFixture.h"

#include "persistence/entities/QVAccountEntity.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/managers/UserManager.h"
#include "platform/store/Database.h"
#include "platform/store/Key.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

// Records the statements the store runs, with their values filled in, so that a test can ask
// SQLite how it runs exactly those.
class StatementRecorder {
public:
    // SQLite keeps one trace callback per connection, so a second recorder on the same handle
    // would silence the first. It also keeps this as the callback's context, so the recorder must
    // stay at its address.
    explicit StatementRecorder(sqlite3* handle) : handle_(handle) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementRecorder::record, this);
    }
    // A zero mask and a null callback end the tracing. The handle must still be open here, which
    // holds for a recorder local to a test: it goes before TearDown.
    ~StatementRecorder() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementRecorder(const StatementRecorder&) = delete;
    StatementRecorder& operator=(const StatementRecorder&) = delete;

    std::vector<std::string> statements;

private:
    static int record(unsigned, void* context, void* statement, void*) {
        auto* self = static_cast<StatementRecorder*>(context);
        // SQLite allocates the expanded text and may return null; the text is copied, then given
        // back with sqlite3_free.
        if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
            self->statements.emplace_back(expanded);
            sqlite3_free(expanded);
        }
        return 0;
    }

    sqlite3* handle_;
};

class IndexedLookUpsTest : public testing::StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        markInstalled();
        context = start();
        ASSERT_NE(context, nullptr);
    }

    platform::store::Database& database() { return DataManager::persistentStoreCoordinator()->database(); }

    // A saved conversation of forty agent messages, one in four still pending, read back
    // from the store alone (the context forgot everything).
    std::shared_ptr<QVConversationEntity> storedConversationOfForty() {
        auto& data = DataManager::instance();
        // The consumer's own user exists (and is stored) before any message arrives.
        if (!UserManager::instance().myUserID()) return nullptr;
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid(std::string("brand-1"));
        auto agent = data.createObject<QVUserEntity>(true);
        agent->setUid(std::string("agent-1"));
        auto conversation = QVConversationEntity::createNewConversation(brand);
        // Copied before the reset, because the conversation is fetched again by it afterwards.
        const std::string handlerId = conversation->handlerId();
        // i % 4 is 0 for 0, 4 and so on up to 36: ten messages are pending and thirty read, hence
        // the 10 both message tests expect.
        for (int i = 0; i < 40; ++i) {
            auto message = data.createObject<QVMessageEntity>(true);
            message->setTimestamp(platform::foundation::Date(1000.0 + i));
            message->setOwnerConversation(conversation);
            message->setOwnerUser(agent);
            message->setStatusRaw(std::string(i % 4 == 0 ? "pending" : "read"));
        }
        // save returns an error when it fails; the null result then stops the calling test at its
        // ASSERT_NE.
        if (context->save().has_value()) return nullptr;
        context->reset();
        return data.queryEntity<QVConversationEntity>(platform::store::key("handlerId") == handlerId);
    }

    // How SQLite runs the first recorded statement that contains marker.
    std::string planOf(const std::vector<std::string>& statements, const std::string& marker) {
        for (const auto& sql : statements) {
            if (sql.find(marker) == std::string::npos) continue;
            // The recorded text has its values filled in, so it can be explained without bindings.
            auto rows = database().query("EXPLAIN QUERY PLAN " + sql);
            EXPECT_TRUE(rows.ok());
            std::string plan;
            if (rows.ok()) {
                // The last column of a plan row is the readable step, which names the index used.
                for (const auto& row : rows.value()) plan += row.back().description() + "\n";
            }
            return plan;
        }
        ADD_FAILURE() << "no statement with " << marker;
        return {};
    }

    std::shared_ptr<platform::store::Context> context;
};

TEST_F(IndexedLookUpsTest, UnreadCountIsOneIndexedCountWithoutLoadingMessages) {
    auto conversation = storedConversationOfForty();
    ASSERT_NE(conversation, nullptr);
    // Taken after the context was reset, so loading even the ten pending messages would push the
    // count past the one extra object allowed below.
    const std::size_t before = context->registeredCount();
    StatementRecorder recorder(database().handle());
    EXPECT_EQ(conversation->unreadMessagesCount(), 10U);
    EXPECT_LE(context->registeredCount(), before + 1) << "messages were loaded to count them";
    const auto plan = planOf(recorder.statements, "count(*)");
    EXPECT_NE(plan.find("QVMessageEntity.unread"), std::string::npos) << plan;
}

TEST_F(IndexedLookUpsTest, MessagesAwaitingReadLoadOnlyThoseMessages) {
    auto conversation = storedConversationOfForty();
    ASSERT_NE(conversation, nullptr);
    const std::size_t before = context->registeredCount();
    // Called before the recorder starts, so its own statements cannot be taken for the one under
    // test.
    ASSERT_TRUE(conversation->hasMessages());
    StatementRecorder recorder(database().handle());
    const auto awaiting = conversation->messagesAwaitingRead();
    EXPECT_EQ(awaiting.size(), 10U);
    // The ten messages and their author.
    EXPECT_LE(context->registeredCount(), before + 11) << "read messages were loaded";
    // Seeks in the (conversation, status) index rather than a test of each of its messages.
    const auto plan = planOf(recorder.statements, "statusRaw");
    // SQLite reports this step when it looks up each side of an OR in an index and merges the
    // rows.
    EXPECT_NE(plan.find("MULTI-INDEX OR"), std::string::npos) << plan;
    EXPECT_NE(plan.find("QVMessageEntity.unread"), std::string::npos) << plan;
}

TEST_F(IndexedLookUpsTest, AccountLookUpIgnoringCaseUsesTheFoldedIndex) {
    auto first = BrandManager::instance().getOrCreateBrandByAccountID("BrandA");
    ASSERT_NE(first, nullptr);
    // Finishes the work queued by the creation before recording starts.
    runUntilIdle();
    StatementRecorder recorder(database().handle());
    // Differs from the first id in case only, so it must find that account: the same brand and
    // still one row.
    auto again = BrandManager::instance().getOrCreateBrandByAccountID("branda");
    EXPECT_EQ(again, first);
    runUntilIdle();
    EXPECT_EQ(rowCount("QVAccountEntity"), 1);
    const auto plan = planOf(recorder.statements, "_folded_accountId");
    EXPECT_NE(plan.find("QVAccountEntity.accountIdFolded"), std::string::npos) << plan;
}

TEST_F(IndexedLookUpsTest, LinkPreviewsLeftLoadingAreFoundThroughTheirFoldedIndexes) {
    auto& data = DataManager::instance();
    for (int i = 0; i < 30; ++i) {
        auto message = data.createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(1000.0 + i));
        // Messages 0, 10 and 20 are loading, in mixed case, which gives three matches; 1, 11 and
        // 21 are LOADED and must not match.
        if (i % 10 == 0) message->setLinkPreviewState(std::string(i == 0 ? "loading" : "LOADING"));
        if (i % 10 == 1) message->setLinkPreviewState(std::string("LOADED"));
        auto item = data.createObject<QVLinkPreviewEntity>(true);
        // Only items 0 and 15 are downloading, which gives two matches; the other 28 hold
        // DOWNLOADED.
        item->setImageState(std::string(i % 15 == 0 ? "Downloading" : "DOWNLOADED"));
    }
    ASSERT_FALSE(context->save().has_value());

    StatementRecorder recorder(database().handle());
    using platform::store::key;
    const auto messages =
        data.queryEntities<QVMessageEntity>(key(QVMessageEntity::Keys::linkPreviewState).equalsIgnoringCase("LOADING"));
    EXPECT_EQ(messages.size(), 3u);
    const auto items = data.queryEntities<QVLinkPreviewEntity>(key("imageState").equalsIgnoringCase("DOWNLOADING"));
    EXPECT_EQ(items.size(), 2u);
    const auto messagePlan = planOf(recorder.statements, "_folded_linkPreviewState");
    EXPECT_NE(messagePlan.find("QVMessageEntity.linkPreviewStateFolded"), std::string::npos) << messagePlan;
    const auto itemPlan = planOf(recorder.statements, "_folded_imageState");
    EXPECT_NE(itemPlan.find("QVLinkPreviewEntity.imageStateFolded"), std::string::npos) << itemPlan;
}

}  // namespace
}  // namespace orvanta
