/*
 * Runs the data manager's object operations against a real SQLite store in a temporary folder:
 * get-or-insert, queries, creation, deletion, saves and the brand rename. Changes sit in the
 * shared context until a save writes them, so tests compare what the context answers with
 * rowCount, which reads the table itself. SetUp starts the stack and empties the log, so an empty
 * log later means nothing was reported. Triggers that abort a statement provoke failed saves, and
 * work queued for the main queue waits until the test runs the loop.
 */
#include "StackTestFixture.h"

#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVCampaignEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "persistence/stack/QVDataManagerSDKDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Key.h"

#include <atomic>
#include <thread>

namespace orvanta {

namespace testing {
// Named like an entity class, for the entity name of a class.
class QVSampleEntity {};
}  // namespace testing

namespace {

using platform::store::Context;
using platform::store::key;
using platform::store::ManagedObject;

// Counts the saves the shared context writes.
class SaveCounter {
public:
    SaveCounter() {
        token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            Context::DidSaveNotification, [this](const platform::foundation::Notification&) { ++saves; });
    }
    // The block holds this, so it must be unregistered before the counter goes; a later save would
    // otherwise write to a dead object.
    ~SaveCounter() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    int saves = 0;

private:
    platform::foundation::ObserverToken token_;
};

class EntityOperationsTest : public testing::StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        // Must come after the base SetUp, which points the container at the temporary folder, and
        // before start, which would otherwise take this for a first installation and clear the
        // keychain.
        markInstalled();
        context = start();
        ASSERT_NE(context, nullptr);
        // Start-up writes debug lines such as the database path; they would break the tests that
        // expect an empty log.
        logs->clear();
    }

    // The object is only pending when this returns. A null result is recorded as a failure and
    // handed on.
    std::shared_ptr<ManagedObject> insert(const char* entity, const std::string& uid) {
        auto object = manager.createObject(entity, true);
        EXPECT_NE(object, nullptr);
        if (object) object->setString("uid", uid);
        return object;
    }

    std::shared_ptr<ManagedObject> message(const std::string& uid, double timestamp) {
        auto object = insert("QVMessageEntity", uid);
        object->setDate("timestamp", timestamp);
        return object;
    }

    // Keeps the order of the list, so results can be compared for sorting too. An object without a
    // uid shows as "?" in the mismatch.
    static std::vector<std::string> uids(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
        std::vector<std::string> out;
        for (const auto& object : objects) out.push_back(object->string("uid").value_or("?"));
        return out;
    }

    std::shared_ptr<Context> context;
};

// The later calls must find the object by uid, first as a pending insert and then after the save,
// without creating another or altering it.
TEST_F(EntityOperationsTest, GetOrInsertReturnsTheLiveObjectOfAPendingInsert) {
    int calls = 0;
    auto created = manager.getOrInsertEntity("QVBrandEntity", "brand-1", nullptr, [&](ManagedObject& object) {
        ++calls;
        EXPECT_EQ(object.string("uid"), "brand-1");
        object.setString("name", "Tidewell");
    });
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(created->managedObjectContext(), context);
    EXPECT_TRUE(created->isInserted());
    EXPECT_EQ(rowCount("QVBrandEntity"), 0);  // nothing saved

    // Not saved yet, still the same object: no second row, the block is not called again.
    auto again = manager.getOrInsertEntity("QVBrandEntity", "brand-1", nullptr, [&](ManagedObject&) { ++calls; });
    EXPECT_EQ(again, created);
    EXPECT_EQ(calls, 1);
    manager.saveData();
    EXPECT_EQ(rowCount("QVBrandEntity"), 1);

    // After the save, the stored object comes back unchanged.
    auto stored = manager.getOrInsertEntity("QVBrandEntity", "brand-1", nullptr, [&](ManagedObject&) { ++calls; });
    // Equal pointers: the context hands out its one live object for the row, before and after the
    // save.
    EXPECT_EQ(stored, created);
    EXPECT_EQ(stored->string("name"), "Tidewell");
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(logs->records().empty());
}

TEST_F(EntityOperationsTest, ClassFormsNameTheEntityAfterTheClass) {
    int calls = 0;
    auto brand = manager.getOrInsertEntity<QVBrandEntity>("b1", nullptr, [&](QVBrandEntity&) { ++calls; });
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(brand->string("uid"), "b1");
    EXPECT_EQ(manager.getOrInsertEntity<QVBrandEntity>("b1"), brand);
    EXPECT_EQ(manager.getEntityById<QVBrandEntity>("b1"), brand);
    EXPECT_EQ(manager.queryEntity<QVBrandEntity>(key("uid") == "b1"), brand);
    EXPECT_EQ(manager.getEntities<QVBrandEntity>().size(), 1u);
    EXPECT_EQ(manager.queryEntities<QVBrandEntity>(key("uid") == "other").size(), 0u);

    // Created with false, the campaign belongs to no context, so the save below writes the pending
    // brand but no campaign row.
    auto campaign = manager.createObject<QVCampaignEntity>(false);
    ASSERT_NE(campaign, nullptr);
    EXPECT_EQ(campaign->managedObjectContext(), nullptr);
    manager.saveData();
    EXPECT_EQ(rowCount("QVCampaignEntity"), 0);
}

// Sorting needs both a key and a direction; with only one of them the rows come back unsorted, and
// a limit still applies.
TEST_F(EntityOperationsTest, QueriesWithLimitSortOnlyWithKeyAndDirection) {
    // Inserted as b, c, a, while uids and timestamps both rise from a (10) to c (30), so the
    // insertion order matches neither direction of the sort.
    message("b", 20);
    message("c", 30);
    message("a", 10);
    manager.saveData();

    struct Case {
        std::optional<long> limit;
        std::optional<std::string> sortKey;
        std::optional<bool> ascending;
        std::vector<std::string> expected;
    };
    // The third case returns the two largest timestamps, 30 and 20, so the limit applies after the
    // sort. The fourth shows that a limit of 0 means no limit: all three rows return.
    const Case cases[] = {
        {std::nullopt, "timestamp", true, {"a", "b", "c"}},
        {std::nullopt, "timestamp", false, {"c", "b", "a"}},
        {2, "timestamp", false, {"c", "b"}},
        {0, "uid", true, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        auto found = manager.queryEntitiesWithLimit("QVMessageEntity", std::nullopt, nullptr, c.limit, c.sortKey,
                                                    c.ascending);
        EXPECT_EQ(uids(found), c.expected);
    }
    // A key without a direction (or the reverse) leaves the rows unsorted: the store's order.
    const auto unsorted = uids(manager.queryEntities("QVMessageEntity"));
    ASSERT_EQ(unsorted.size(), 3u);
    // If the store happened to answer in sorted order, the next two checks would prove nothing.
    EXPECT_NE(unsorted, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(uids(manager.queryEntitiesWithLimit("QVMessageEntity", std::nullopt, nullptr, std::nullopt,
                                                  std::string("timestamp"), std::nullopt)),
              unsorted);
    EXPECT_EQ(uids(manager.queryEntitiesWithLimit("QVMessageEntity", std::nullopt, nullptr, 1, std::nullopt, false)),
              std::vector<std::string>{unsorted.front()});
}

// Neither message is saved, so the queries must see pending inserts as well as stored rows.
TEST_F(EntityOperationsTest, QueriesAndLookUps) {
    message("m1", 1);
    message("m2", 2);
    EXPECT_EQ(manager.queryEntities("QVMessageEntity").size(), 2u);
    EXPECT_EQ(manager.queryEntities("QVMessageEntity", std::nullopt, nullptr, 30).size(), 2u);
    EXPECT_EQ(uids(manager.queryEntities("QVMessageEntity", key("timestamp") > 1.5)), std::vector<std::string>{"m2"});
    EXPECT_EQ(manager.getEntityById("QVMessageEntity", "m1")->string("uid"), "m1");
    EXPECT_EQ(manager.getEntityById("QVMessageEntity", "none"), nullptr);
    EXPECT_NE(manager.queryEntity("QVMessageEntity", key("timestamp") > 0.0), nullptr);

    // A fetch the store refuses answers an empty list without a log line.
    EXPECT_TRUE(manager.queryEntities("QVMessageEntity", key("noSuchAttribute") == 1).empty());
    EXPECT_TRUE(manager.queryEntities("NoSuchEntity").empty());
    EXPECT_TRUE(logs->records().empty());

    // The class forms name the entity after the class.
    EXPECT_EQ(DataManager::getEntityName<testing::QVSampleEntity>(), "QVSampleEntity");
    // A module prefix before a dot and a namespace before a double colon are both dropped; a bare
    // name stays as it is.
    EXPECT_EQ(DataManager::getEntityName("OrvantaMessaging.QVMessageEntity"), "QVMessageEntity");
    EXPECT_EQ(DataManager::getEntityName("QVMessageEntity"), "QVMessageEntity");
    EXPECT_EQ(DataManager::getEntityName("orvanta::QVMessageEntity"), "QVMessageEntity");
}

// An object created without insertion knows its entity and takes values, but has no context, so it
// counts as invalid and saves pass it by.
TEST_F(EntityOperationsTest, CreateObjectWithoutInsertIsNeverStored) {
    auto loose = manager.createObject("QVFileEntity", false);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->entity().name(), "QVFileEntity");
    EXPECT_EQ(loose->managedObjectContext(), nullptr);
    EXPECT_FALSE(ManagedObjectAdditions::isValid(*loose));
    loose->setString("uid", "loose");
    manager.saveData();
    EXPECT_EQ(rowCount("QVFileEntity"), 0);
    EXPECT_EQ(manager.createObject("NoSuchEntity", true), nullptr);
}

// The delete writes the whole context, not just its own object. The table goes from one row to one
// row, as doomed leaves and pending arrives, so only the uid check tells which is left.
TEST_F(EntityOperationsTest, DeleteSavesAtOnceWithOtherPendingChanges) {
    auto doomed = insert("QVCampaignEntity", "doomed");
    manager.saveData();
    insert("QVCampaignEntity", "pending");

    EXPECT_TRUE(manager.deleteManagedObject(doomed));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rowCount("QVCampaignEntity"), 1);
    EXPECT_EQ(uids(manager.queryEntities("QVCampaignEntity")), std::vector<std::string>{"pending"});
    EXPECT_FALSE(ManagedObjectAdditions::isValid(*doomed));
}

// When SQLite refuses the delete, the row survives while the context still holds the object as
// deleted, with the change pending.
TEST_F(EntityOperationsTest, AFailedDeleteReportsFalseAndStaysPending) {
    auto kept = insert("QVCampaignEntity", "kept");
    manager.saveData();
    // execute returns an error when it fails, so a false here means the trigger was made. It
    // aborts every DELETE on the table.
    ASSERT_FALSE(DataManager::persistentStoreCoordinator()->database().execute(std::string_view(
        "CREATE TRIGGER keep BEFORE DELETE ON \"QVCampaignEntity\" BEGIN SELECT RAISE(ABORT, 'kept'); END")));

    EXPECT_FALSE(manager.deleteManagedObject(kept));
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Error while deleting object from CoreData: error: "), 1u);
    const auto line = logs->records().front().text;
    EXPECT_NE(line.find(", object: <QVCampaignEntity x-orvanta-store:///QVCampaignEntity/p"), std::string::npos) << line;
    EXPECT_TRUE(kept->isDeleted());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(rowCount("QVCampaignEntity"), 1);
}

// An object whose deletion was saved has lost its context; passing it to saveData must still save
// the shared one.
TEST_F(EntityOperationsTest, SavingAnObjectsContextFallsBackToTheSharedOne) {
    auto gone = insert("QVCampaignEntity", "gone");
    manager.saveData();
    ASSERT_TRUE(manager.deleteManagedObject(gone));
    ASSERT_EQ(gone->managedObjectContext(), nullptr);

    insert("QVCampaignEntity", "new");
    manager.saveData(gone);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(uids(manager.queryEntities("QVCampaignEntity")), std::vector<std::string>{"new"});

    // A failed save of an object's context says so.
    ASSERT_FALSE(DataManager::persistentStoreCoordinator()->database().execute(std::string_view(
        "CREATE TRIGGER no_more BEFORE INSERT ON \"QVCampaignEntity\" BEGIN SELECT RAISE(ABORT, 'no'); END")));
    auto refused = insert("QVCampaignEntity", "refused");
    manager.saveData(refused);
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Fatal - Save context to core data failed: "), 1u);
    // The plain save drops its failure: the changes stay for a later save.
    logs->clear();
    manager.saveData();
    EXPECT_TRUE(logs->records().empty());
    EXPECT_TRUE(context->hasChanges());
}

// Work that outlives a reset (a page fetch answering late) saves its objects after it: the
// store stays closed, so the next start opens its own file, not the one from before the reset.
TEST_F(EntityOperationsTest, ASaveAfterAResetOpensNoStore) {
    auto late = message("late", 10);
    manager.saveData();
    context.reset();
    testing::resetStoredModel();

    // A fresh change, so that the saves below have something to write. They cover the three
    // routes: queued, through the object, and the shared context.
    late->setString("uid", "later");
    ManagedObjectAdditions::saveContext(late);
    manager.saveData(late);
    manager.saveData();
    // Runs the queued save while the old folder is still current; left until after the move, it
    // would act on the new one.
    platform::dispatch::RunLoop::main().runUntilIdle();

    platform::foundation::ApplicationContainer::shared().setRoot(temp.path() / "next");
    markInstalled();
    context = start();
    ASSERT_NE(context, nullptr);
    // The old file holds the message saved at the start, so an empty answer shows that this start
    // did not pick that file up.
    EXPECT_TRUE(manager.queryEntities("QVMessageEntity").empty());
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "next" / "Documents" / DataManager::sdkDatabaseFilename));
}

TEST_F(EntityOperationsTest, ObjectSavesRunLaterOnTheMainQueue) {
    SaveCounter counter;
    auto object = insert("QVCampaignEntity", "c1");
    // join waits for the call to return, not for the save: from any thread, saveContext only
    // queues work for the main queue.
    std::thread([object] { ManagedObjectAdditions::saveContext(object); }).join();
    ManagedObjectAdditions::saveContext(object);
    EXPECT_EQ(counter.saves, 0);
    EXPECT_TRUE(context->hasChanges());
    runUntilIdle();
    EXPECT_EQ(counter.saves, 1);  // the second finds nothing to save
    EXPECT_EQ(rowCount("QVCampaignEntity"), 1);
}

// The permanent id exists only once the object is saved. Validity ends as soon as the object is
// deleted in the context, before any save.
TEST_F(EntityOperationsTest, ObjectIdAndValidity) {
    auto object = insert("QVCampaignEntity", "c1");
    EXPECT_TRUE(ManagedObjectAdditions::isValid(*object));
    EXPECT_EQ(ManagedObjectAdditions::objectIDPermanentString(*object), std::nullopt);
    manager.saveData();
    auto uri = ManagedObjectAdditions::objectIDPermanentString(*object);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->rfind("x-orvanta-store:///QVCampaignEntity/p", 0), 0u);
    context->deleteObject(object);
    EXPECT_FALSE(ManagedObjectAdditions::isValid(*object));
}

TEST_F(EntityOperationsTest, BrandRenameRunsLaterAndOnlyForAKnownBrand) {
    auto brand = insert("QVBrandEntity", "brand");
    brand->setString("name", "old");
    manager.saveData();
    // Made after the first save, so the count covers the rename alone.
    SaveCounter counter;

    // Both calls only queue work, which is why the name is still the old one at the next check.
    // The unknown brand adds neither a row nor a save.
    manager.setBrandName("brand", "new");
    manager.setBrandName("unknown", "other");
    EXPECT_EQ(brand->string("name"), "old");
    runUntilIdle();
    EXPECT_EQ(brand->string("name"), "new");
    EXPECT_EQ(counter.saves, 1);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(manager.queryEntities("QVBrandEntity").size(), 1u);
}

TEST_F(EntityOperationsTest, ClearManagerForgetsTheDelegateOnly) {
    class Delegate : public QVDataManagerSDKDelegate {};
    // SDKDelegate holds the delegate weakly. This reference keeps it alive, so a null lock
    // afterwards means the manager let go of it, not that it expired.
    auto delegate = std::make_shared<Delegate>();
    manager.SDKDelegate = delegate;
    manager.clearManager();
    EXPECT_EQ(manager.SDKDelegate.lock(), nullptr);
    EXPECT_EQ(logs->count(LogLevel::TRACE, "DataManager - clearManager"), 1u);
    EXPECT_EQ(DataManager::managedObjectContext(), context);
}

}  // namespace
}  // namespace orvanta
