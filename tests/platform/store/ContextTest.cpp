/*
 * Exercises the object context that stands between live objects and a SQLite store: fetching,
 * saving, deleting, relationships and notifications. Tests change objects in memory and then
 * compare three views: the live objects, what a fetch returns, and the rows counted by SQL.
 * Reopening gives a fresh context over the same file, so what is read through it comes from stored
 * data. Ordinary changes are reported on a later main-queue turn or by a save, so tests do one or
 * the other before they look. A batch delete works in the store and then brings the live objects
 * in line.
 */
#include "StoreFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Database.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Key.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/StoreError.h"
#include "platform/store/ValueTransformer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace platform::store;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// A library-style entity class: in-memory members next to the stored values.
class MessageObject : public ManagedObject {
public:
    using ManagedObject::ManagedObject;
    // A plain member, unknown to the store. It lasts as long as this object does and is not
    // counted by holdsStateInMemory.
    int taps = 0;
    std::function<void()> onBoardsBuilt;

protected:
    // True while a callback is set. The context then keeps the object even when nobody else holds
    // it, because the callback could not be read back from the store.
    bool holdsStateInMemory() const override { return static_cast<bool>(onBoardsBuilt); }
};

// Stores text back to front, so stored bytes are easily told from the plain value. A value that is
// not a string has no stored form.
class ReversingTransformer : public ValueTransformer {
public:
    std::optional<Bytes> transformedValue(const Value& value) const override {
        const std::string* text = value.string();
        if (text == nullptr) return std::nullopt;
        return Bytes(text->rbegin(), text->rend());
    }
    std::optional<Value> reverseTransformedValue(const Bytes& data) const override {
        // Counted to show when decoding happens and how often; the counter is mutable because the
        // method is const.
        ++decodes;
        return Value(std::string(data.rbegin(), data.rend()));
    }
    mutable int decodes = 0;
};

// Counts and keeps what the context posts.
struct Posted {
    // The handler captures this, so a Posted must stay where it was built until its destructor
    // removes the observer.
    Posted() {
        token = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
            if (n.name == Context::DidSaveNotification) saves.push_back(n);
            if (n.name == Context::ObjectsDidChangeNotification) changes.push_back(n);
        });
    }
    ~Posted() { NotificationCenter::defaultCenter().removeObserver(token); }
    // Throws if the key is missing or the list has another type, so a test that expects an empty
    // list also requires the key to be there.
    static Objects objects(const Notification& n, const char* key) {
        return std::any_cast<Objects>(n.userInfo.at(key));
    }
    platform::foundation::ObserverToken token;
    std::vector<Notification> saves;
    std::vector<Notification> changes;
};

// Asks the store through SQL, past the context, so unsaved inserts and deletes do not show. A
// failed query gives -1 and cannot be taken for an empty table.
std::int64_t rowCount(StoreFile& store, const std::string& table) {
    auto rows = store.database().query("SELECT count(*) FROM \"" + table + "\"");
    return rows.ok() ? rows.value()[0][0].integer().value_or(-1) : -1;
}

class ContextTest : public orvanta::testing::StoreTest {
protected:
    FetchRequest messagesByTime() {
        FetchRequest request("Message");
        request.sortDescriptors = {{"timestamp", true}};
        return request;
    }
    // An object without a uid shows up as ? instead of being dropped, so the list keeps its length
    // and order.
    std::vector<std::string> uids(const Objects& objects) {
        std::vector<std::string> result;
        for (const auto& o : objects) result.push_back(o->string("uid").value_or("?"));
        return result;
    }
};

TEST_F(ContextTest, FetchSeesUnsavedInsertsChangesAndDeletes) {
    auto saved = makeConversation("saved");
    auto doomed = makeConversation("doomed");
    save();

    auto fresh = makeConversation("fresh");
    saved->setString("stateRaw", "CLOSE");
    context->deleteObject(doomed);

    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "fresh";
    auto found = fetch(byUid);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], fresh);

    FetchRequest closed("Conversation");
    closed.predicate = key("stateRaw") == "CLOSE";
    // The stored row still says OPEN. The match comes from the unsaved value, and for the same
    // reason the row must be left out of the next fetch.
    EXPECT_EQ(fetch(closed), Objects{saved});
    FetchRequest open("Conversation");
    open.predicate = key("stateRaw") == "OPEN";
    EXPECT_EQ(fetch(open), Objects{fresh});

    FetchRequest all("Conversation");
    all.sortDescriptors = {{"uid", true}};
    EXPECT_EQ(uids(fetch(all)), (std::vector<std::string>{"fresh", "saved"}));
    // This count and the row count below agree in number only: the context counts fresh and saved,
    // while the table still holds saved and doomed.
    EXPECT_EQ(context->count(FetchRequest("Conversation")).value(), 2u);
    EXPECT_EQ(rowCount(*store, "Conversation"), 2);
}

TEST_F(ContextTest, OneLiveObjectPerRowKeepsTransientValuesAndMembers) {
    // Registered before the first message is made, so that the casts below find this class.
    ASSERT_TRUE(model->registerClass<MessageObject>("Message"));
    auto conversation = makeConversation("c");
    auto message = std::dynamic_pointer_cast<MessageObject>(makeMessage(conversation, "m", 10));
    ASSERT_NE(message, nullptr);
    message->taps = 3;
    bool called = false;
    message->onBoardsBuilt = [&] { called = true; };
    // A transient attribute: readable on this object but not written to the file, as the reopened
    // context shows.
    message->setString("note", "in memory only");
    save();

    FetchRequest byUid("Message");
    byUid.predicate = key("uid") == "m";
    auto first = fetch(byUid);
    auto second = fetch(byUid);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The same pointer, not an equal copy: a row has one live object in a context, also when it is
    // reached through a relationship.
    EXPECT_EQ(first[0], message);
    EXPECT_EQ(second[0], message);
    EXPECT_EQ(conversation->toMany("conversationMessages"), Objects{message});
    EXPECT_EQ(message->toOne("ownerConversation"), conversation);

    // Stored values are read from the store again after this, but members and transient values
    // have no other source and must be left as they are.
    context->refreshAllObjects();
    auto third = fetch(byUid);
    ASSERT_EQ(third.size(), 1u);
    auto same = std::dynamic_pointer_cast<MessageObject>(third[0]);
    ASSERT_EQ(same, message);
    EXPECT_EQ(same->taps, 3);
    EXPECT_EQ(same->string("note"), "in memory only");
    EXPECT_EQ(same->string("content"), "text of m");
    same->onBoardsBuilt();
    EXPECT_TRUE(called);

    // A new context over the same file knows only what was stored.
    reopen();
    auto reread = fetch(byUid);
    ASSERT_EQ(reread.size(), 1u);
    auto other = std::dynamic_pointer_cast<MessageObject>(reread[0]);
    ASSERT_NE(other, nullptr);
    // The old object is still alive in this test but belongs to the earlier context, so the new
    // one makes an object of its own.
    EXPECT_NE(other, message);
    EXPECT_EQ(other->taps, 0);
    EXPECT_FALSE(other->string("note").has_value());
    EXPECT_EQ(other->date("timestamp"), 10.0);
}

// The context keeps what someone holds, what is unsaved and what holds state in memory; the
// rest it lets go once its map has grown, so that its size follows what is in use.
TEST_F(ContextTest, LetsGoOfObjectsNobodyHoldsAndKeepsTheOthersAlive) {
    ASSERT_TRUE(model->registerClass<MessageObject>("Message"));
    auto conversation = makeConversation("c");
    const auto uidOf = [](int i) { return "m" + std::to_string(i); };
    constexpr int kMessages = 3000;
    for (int i = 0; i < kMessages; ++i) makeMessage(conversation, uidOf(i), i);
    // Up to this save the context has to hold all 3000 messages, as they are unsaved; afterwards
    // it is free to drop those that nobody holds.
    save();
    // Each call is a fetch of its own and gives null when no row matches.
    const auto byUid = [&](int i) {
        FetchRequest request("Message");
        request.predicate = key("uid") == uidOf(i);
        auto found = fetch(request);
        return found.empty() ? nullptr : std::dynamic_pointer_cast<MessageObject>(found[0]);
    };
    auto held = byUid(1);
    // The number alone would not protect the object; the pointer held by the test does.
    held->taps = 7;
    auto changed = byUid(2);
    ASSERT_TRUE(changed->setString("content", "changed, not saved"));
    auto waiting = byUid(3);
    bool called = false;
    waiting->onBoardsBuilt = [&] { called = true; };
    auto noted = byUid(4);
    ASSERT_TRUE(noted->setString("note", "transient"));
    // Raw pointers record identity without keeping anything alive, so after the resets below it is
    // up to the context to preserve these three.
    const MessageObject* changedObject = changed.get();
    const MessageObject* waitingObject = waiting.get();
    const MessageObject* notedObject = noted.get();
    changed.reset();
    waiting.reset();
    noted.reset();

    // Reading every row again, one by one, as a long session does.
    for (int i = 0; i < kMessages; ++i) ASSERT_NE(byUid(i), nullptr);
    // Gives work waiting on the main queue a chance to run before the map is measured.
    runUntilIdle();
    EXPECT_LT(context->registeredCount(), 1200u) << "the objects nobody holds are let go";

    EXPECT_EQ(byUid(1), held);
    EXPECT_EQ(held->taps, 7);
    auto again = byUid(2);
    // The same object with its unsaved text, still marked as updated; one read anew would show the
    // stored text.
    EXPECT_EQ(again.get(), changedObject);
    EXPECT_EQ(again->string("content"), "changed, not saved");
    EXPECT_TRUE(again->isUpdated());
    auto stillWaiting = byUid(3);
    ASSERT_EQ(stillWaiting.get(), waitingObject);
    stillWaiting->onBoardsBuilt();
    EXPECT_TRUE(called);
    EXPECT_EQ(byUid(4).get(), notedObject);
    EXPECT_EQ(byUid(4)->string("note"), "transient");

    // A row read again after its object was let go: a new object with what was stored, in
    // its relationships as before.
    context->dropUnheldObjects();
    auto reread = byUid(5);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->string("content"), "text of m5");
    // The new object leads to the conversation that was held all along, and the member count is
    // not disturbed by dropping and rereading.
    EXPECT_EQ(reread->toOne("ownerConversation"), conversation);
    EXPECT_EQ(conversation->toManyCount("conversationMessages"), static_cast<std::size_t>(kMessages));
    save();
    reopen();
    // The edit outlived its last holder in the test and still reached the file.
    EXPECT_EQ(byUid(2)->string("content"), "changed, not saved");
}

TEST_F(ContextTest, SaveReportsTheChangesOnceAndAnEmptySaveWritesNothing) {
    Posted posted;
    auto keep = makeConversation("keep");
    auto drop = makeConversation("drop");
    save();
    ASSERT_EQ(posted.saves.size(), 1u);
    EXPECT_EQ(Posted::objects(posted.saves[0], Context::InsertedObjectsKey).size(), 2u);
    EXPECT_FALSE(context->hasChanges());
    // Saving swaps the temporary ID for a permanent one.
    EXPECT_FALSE(keep->objectID().isTemporaryID());

    keep->setString("stateRaw", "CLOSE");
    context->deleteObject(drop);
    save();
    ASSERT_EQ(posted.saves.size(), 2u);
    EXPECT_EQ(Posted::objects(posted.saves[1], Context::UpdatedObjectsKey), Objects{keep});
    EXPECT_EQ(Posted::objects(posted.saves[1], Context::DeletedObjectsKey), Objects{drop});
    // Once its deletion is saved, an object no longer belongs to the context.
    EXPECT_EQ(drop->managedObjectContext(), nullptr);

    // Writing a value the object already holds is no change.
    keep->setString("stateRaw", "CLOSE");
    EXPECT_FALSE(context->hasChanges());
    // SQLite's running total of rows changed on this connection. An equal value after the save
    // means that it inserted, updated and deleted no row.
    const int changesBefore = sqlite3_total_changes(store->database().handle());
    save();
    EXPECT_EQ(posted.saves.size(), 2u);
    EXPECT_EQ(sqlite3_total_changes(store->database().handle()), changesBefore);
}

TEST_F(ContextTest, ChangesAreReportedOnTheNextMainQueueTurn) {
    Posted posted;
    auto inserted = makeConversation("a");
    inserted->setString("stateRaw", "CLOSE");
    auto gone = makeConversation("b");
    context->deleteObject(gone);
    EXPECT_TRUE(posted.changes.empty()) << "reported later, never inline";
    // Everything above falls in one turn and is folded into a single notification.
    runUntilIdle();
    ASSERT_EQ(posted.changes.size(), 1u);
    // Inserted and changed is inserted; inserted and deleted again never happened.
    EXPECT_EQ(Posted::objects(posted.changes[0], Context::InsertedObjectsKey), Objects{inserted});
    EXPECT_TRUE(Posted::objects(posted.changes[0], Context::UpdatedObjectsKey).empty());
    EXPECT_TRUE(Posted::objects(posted.changes[0], Context::DeletedObjectsKey).empty());

    inserted->setString("stateRaw", "OPEN");
    // A new turn starts a new report. The conversation now counts as updated, since the earlier
    // report already announced it as inserted.
    runUntilIdle();
    ASSERT_EQ(posted.changes.size(), 2u);
    EXPECT_EQ(Posted::objects(posted.changes[1], Context::UpdatedObjectsKey), Objects{inserted});
}

// Whatever shows the changes as they are reported (a list on the screen, a host) never shows a
// row that the process dying right then would lose: a save reports them once they are in the
// file, as another connection reads it.
TEST_F(ContextTest, ASaveReportsItsChangesOnceTheyAreInTheFile) {
    std::vector<std::int64_t> rowsInTheFile;
    // A second, read-only connection sees committed data only. Had the report come before the
    // commit, the counts would be 0 and 1 instead of 1 and 2.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        Context::ObjectsDidChangeNotification, [&](const Notification&) {
            // Stays -1 if opening or querying fails, which cannot match the expected counts.
            std::int64_t count = -1;
            auto other = Database::open(databasePath().string(), SQLITE_OPEN_READONLY);
            if (other.ok()) {
                auto rows = other.value()->query("SELECT count(*) FROM \"Message\"");
                if (rows.ok()) count = rows.value()[0][0].integer().value_or(-1);
            }
            rowsInTheFile.push_back(count);
        });
    auto conversation = makeConversation("c");
    makeMessage(conversation, "first", 1);
    save();
    makeMessage(conversation, "second", 2);
    save();
    NotificationCenter::defaultCenter().removeObserver(token);
    // Two entries also mean one report per save.
    EXPECT_EQ(rowsInTheFile, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ContextTest, AFailedSaveWritesNothingAndKeepsTheChanges) {
    Posted posted;
    auto conversation = makeConversation("c");
    auto message = makeMessage(conversation, "m", 1);
    // A TEMP trigger exists for this connection alone and does not enter the file. It stops
    // message rows but not conversation rows, so the failure arises while the save is writing. An
    // empty result from execute means success.
    ASSERT_FALSE(store->database()
                     .execute(std::string_view("CREATE TEMP TRIGGER refuse BEFORE INSERT ON \"Message\" "
                                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
                     .has_value());
    auto error = context->save();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(StoreError::sqliteResultCode(*error).has_value());
    EXPECT_TRUE(posted.saves.empty());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(message->isInserted());
    // No permanent ID is given out for a row that was rolled back, and the object can still be
    // fetched as an unsaved insert.
    EXPECT_TRUE(message->objectID().isTemporaryID());
    EXPECT_EQ(rowCount(*store, "Conversation"), 0) << "the transaction was rolled back";
    FetchRequest byUid("Message");
    byUid.predicate = key("uid") == "m";
    EXPECT_EQ(fetch(byUid), Objects{message});

    ASSERT_FALSE(store->database().execute(std::string_view("DROP TRIGGER refuse")).has_value());
    // With the trigger gone the same pending changes go through; the test does not have to make
    // them again.
    save();
    EXPECT_EQ(rowCount(*store, "Conversation"), 1);
    EXPECT_EQ(rowCount(*store, "Message"), 1);
    // Posted for the save that succeeded and not for the one that failed.
    EXPECT_EQ(posted.saves.size(), 1u);
}

TEST_F(ContextTest, MandatoryValuesAreCheckedBeforeWriting) {
    // Made directly rather than with makeMessage, which takes a time: the timestamp has to be
    // missing here.
    auto message = context->insertNewObject("Message");
    message->setString("uid", "no time");
    auto error = context->save();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(StoreError::is(*error, StoreErrorCode::MissingMandatoryValue));
    EXPECT_TRUE(context->hasChanges());
    // Supplying the value is enough, because the object stayed pending after the refusal.
    message->setDate("timestamp", 5);
    save();
}

// Cascade and nullify act on the live objects as soon as deleteObject is called, while a deny rule
// is reported by the save. The test therefore looks at the objects before a save and at the rows
// after it.
TEST_F(ContextTest, DeleteRules) {
    // Cascade: a conversation takes its messages and their boards along.
    auto conversation = makeConversation("c");
    auto m1 = makeMessage(conversation, "m1", 1);
    auto m2 = makeMessage(conversation, "m2", 2);
    auto board = context->insertNewObject("Board");
    ASSERT_TRUE(m1->addToMany("customBoards", board));
    // Nullify: a brand leaves its conversations without brand.
    auto brand = context->insertNewObject("Brand");
    brand->setString("uid", "b");
    auto other = makeConversation("other");
    ASSERT_TRUE(other->setToOne("ownerBrand", brand));
    // Deny: a brand with accounts cannot go.
    auto account = context->insertNewObject("Account");
    ASSERT_TRUE(account->setToOne("brand", brand));
    save();

    context->deleteObject(conversation);
    EXPECT_TRUE(m1->isDeleted());
    EXPECT_TRUE(m2->isDeleted());
    EXPECT_TRUE(board->isDeleted());
    // The message rows are still in the table at this point; the fetch hides them because their
    // objects are marked deleted.
    EXPECT_TRUE(fetch(FetchRequest("Message")).empty());
    save();
    EXPECT_EQ(rowCount(*store, "Message"), 0);
    EXPECT_EQ(rowCount(*store, "Board"), 0);

    context->deleteObject(brand);
    EXPECT_EQ(other->toOne("ownerBrand"), nullptr);
    auto denied = context->save();
    ASSERT_TRUE(denied.has_value());
    EXPECT_TRUE(StoreError::is(*denied, StoreErrorCode::DeleteDenied));
    // The refused save leaves the deletion pending. Deleting the account removes what stood in the
    // way, so the next save carries out both.
    EXPECT_TRUE(brand->isDeleted());
    context->deleteObject(account);
    save();
    reopen();
    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "other";
    auto reread = fetch(byUid);
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0]->toOne("ownerBrand"), nullptr);
    EXPECT_EQ(rowCount(*store, "Brand"), 0);
}

TEST_F(ContextTest, DeletingAMemberLeavesItsOwnersAndManyToManyPartners) {
    auto conversation = makeConversation("c");
    auto m1 = makeMessage(conversation, "m1", 1);
    auto m2 = makeMessage(conversation, "m2", 2);
    auto user = context->insertNewObject("User");
    user->setString("uid", "u");
    ASSERT_TRUE(conversation->addToMany("participants", user));
    save();
    // Only the conversation's side was set; the inverse is filled in along with it.
    EXPECT_EQ(user->toMany("conversations"), Objects{conversation});

    context->deleteObject(m1);
    context->deleteObject(user);
    EXPECT_EQ(conversation->toMany("conversationMessages"), Objects{m2});
    EXPECT_TRUE(conversation->toMany("participants").empty());
    // Its own attributes are untouched: losing members is what marks it as updated.
    EXPECT_TRUE(conversation->isUpdated());
    save();
    reopen();
    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "c";
    auto reread = fetch(byUid);
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0]->toManyCount("conversationMessages"), 1u);
    EXPECT_TRUE(reread[0]->toMany("participants").empty());
    // The user's deletion also clears the link row, not just the user's own row.
    EXPECT_EQ(rowCount(*store, "_join_Conversation_participants"), 0);
}

// With a limit the result is the smaller of the limit and the member count. That has to hold both
// when the store is asked and when unsaved changes are pending.
TEST_F(ContextTest, ALimitedMemberCountStopsAtItsLimitAndSeesUnsavedChanges) {
    auto conversation = makeConversation("c");
    for (int i = 0; i < 3; ++i) makeMessage(conversation, "m" + std::to_string(i), i);
    save();
    reopen();
    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "c";
    auto reread = fetch(byUid);
    ASSERT_EQ(reread.size(), 1u);
    const auto stored = reread[0];
    // From the store, the relationship not loaded.
    EXPECT_EQ(stored->toManyCount("conversationMessages", 0), 0u);
    EXPECT_EQ(stored->toManyCount("conversationMessages", 2), 2u);
    EXPECT_EQ(stored->toManyCount("conversationMessages", 3), 3u);
    EXPECT_EQ(stored->toManyCount("conversationMessages", 10), 3u);

    // Unsaved changes count: one more member, then two stored ones deleted.
    makeMessage(stored, "m3", 3);
    // Three stored rows and one unsaved insert.
    EXPECT_EQ(stored->toManyCount("conversationMessages", 10), 4u);
    EXPECT_EQ(stored->toManyCount("conversationMessages", 2), 2u);
    auto members = stored->toMany("conversationMessages");
    ASSERT_EQ(members.size(), 4u);
    context->deleteObject(members[0]);
    context->deleteObject(members[1]);
    // 4 - 2: the deleted members still have rows in the table but no longer count.
    EXPECT_EQ(stored->toManyCount("conversationMessages", 10), 2u);
    EXPECT_EQ(stored->toManyCount("conversationMessages", 1), 1u);
    EXPECT_EQ(stored->toManyCount("conversationMessages"), 2u);
}

TEST_F(ContextTest, RelationshipsKeepInversesAndOrderAcrossSaves) {
    auto a = makeConversation("a");
    auto b = makeConversation("b");
    // The timestamps 30, 10 and 20 do not follow the order of insertion, so a list sorted by time
    // by mistake would be noticed.
    auto m1 = makeMessage(a, "m1", 30);
    auto m2 = makeMessage(a, "m2", 10);
    auto m3 = makeMessage(a, "m3", 20);
    // Already a member, so it moves from last to first and is not listed twice.
    ASSERT_TRUE(a->insertIntoOrdered("conversationMessages", m3, 0));
    EXPECT_EQ(uids(a->toMany("conversationMessages")), (std::vector<std::string>{"m3", "m1", "m2"}));
    auto u1 = context->insertNewObject("User");
    u1->setString("uid", "u1");
    auto profile = context->insertNewObject("UserProfile");
    profile->setString("uid", "p1");
    profile->setString("email", "p@example.com");
    ASSERT_TRUE(a->addToMany("participants", u1));
    // Set from the profile's side, and still it lands in the conversation's participants, after
    // u1.
    ASSERT_TRUE(profile->addToMany("conversations", a));
    ASSERT_TRUE(profile->addToMany("conversations", b));
    ASSERT_TRUE(m1->setToOne("ownerUser", profile));
    save();

    // Moving a message to another conversation updates both lists.
    ASSERT_TRUE(m2->setToOne("ownerConversation", b));
    // The message leaves this list although only its to-one side was set.
    EXPECT_EQ(uids(a->toMany("conversationMessages")), (std::vector<std::string>{"m3", "m1"}));
    EXPECT_EQ(uids(b->toMany("conversationMessages")), (std::vector<std::string>{"m2"}));
    save();

    reopen();
    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "a";
    auto reread = fetch(byUid);
    ASSERT_EQ(reread.size(), 1u);
    auto conversation = reread[0];
    EXPECT_EQ(uids(conversation->toMany("conversationMessages")), (std::vector<std::string>{"m3", "m1"}));
    EXPECT_EQ(uids(conversation->toMany("participants")), (std::vector<std::string>{"u1", "p1"}));
    auto participants = conversation->toMany("participants");
    ASSERT_EQ(participants.size(), 2u);
    // The list holds a user and a profile side by side. Each member keeps its real entity, so the
    // profile's email is readable through it.
    EXPECT_EQ(participants[1]->entity().name(), "UserProfile");
    EXPECT_EQ(participants[1]->string("email"), "p@example.com");
    EXPECT_EQ(participants[1]->toManyCount("conversations"), 2u);
    auto messages = conversation->toMany("conversationMessages");
    // One live object per row again: both relationships lead to the same pointer.
    EXPECT_EQ(messages[1]->toOne("ownerUser"), participants[1]);

    // A fetch of an entity includes its sub-entities, unless asked not to.
    EXPECT_EQ(fetch(FetchRequest("User")).size(), 2u);
    EXPECT_EQ(uids(fetch(FetchRequest("UserProfile"))), (std::vector<std::string>{"p1"}));
    FetchRequest usersOnly("User");
    // Without this the profile would be returned too, since UserProfile is a sub-entity of User.
    usersOnly.includesSubentities = false;
    EXPECT_EQ(uids(fetch(usersOnly)), (std::vector<std::string>{"u1"}));
}

TEST_F(ContextTest, OneToOneRelationshipsMoveTheirPartner) {
    auto m1 = makeMessage(nullptr, "m1", 1);
    auto m2 = makeMessage(nullptr, "m2", 2);
    auto file = context->insertNewObject("Attachment");
    file->setString("uid", "f");
    ASSERT_TRUE(m1->setToOne("file", file));
    // The inverse is filled in although only the message's side was set.
    EXPECT_EQ(file->toOne("ownerMessage"), m1);
    save();

    // The file goes to m2 from its own side: m1 lets go of it.
    ASSERT_TRUE(file->setToOne("ownerMessage", m2));
    // A file has at most one owner, so giving it to m2 has to clear the side of m1 as well.
    EXPECT_EQ(m1->toOne("file"), nullptr);
    EXPECT_EQ(m2->toOne("file"), file);
    save();
    reopen();
    FetchRequest request("Message");
    // Sorted by uid so that index 0 is m1 and index 1 is m2.
    request.sortDescriptors = {{"uid", true}};
    auto messages = fetch(request);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->toOne("file"), nullptr);
    auto reread = messages[1]->toOne("file");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->toOne("ownerMessage"), messages[1]);

    context->deleteObject(messages[1]);
    // Deleting the message cascades to its file before any save.
    EXPECT_TRUE(reread->isDeleted());
    save();
    EXPECT_EQ(rowCount(*store, "Attachment"), 0);

    // In the store alone, a batch delete of the owner takes the file along too.
    auto m3 = makeMessage(nullptr, "m3", 3);
    auto other = context->insertNewObject("Attachment");
    ASSERT_TRUE(m3->setToOne("file", other));
    save();
    FetchRequest byUid("Message");
    byUid.predicate = key("uid") == "m3";
    ASSERT_TRUE(context->executeBatchDelete(byUid).ok());
    EXPECT_EQ(rowCount(*store, "Attachment"), 0);
    // The request named the message only. The live attachment is detached as well, because its row
    // went with its owner's.
    EXPECT_EQ(other->managedObjectContext(), nullptr);
}

TEST_F(ContextTest, AnUpdateWritesEachChangedValueToItsOwnColumn) {
    // Each case changes a saved message "m" (between "m0" and "m2" in conversation "a") in one
    // save; a fresh context then reads every kind of column back.
    struct Parts {
        // The objects of one case. They are made anew for each round and released before the
        // reopen, so the checks cannot be met by a live leftover.
        std::shared_ptr<ManagedObject> a, b, m0, m, m2, u1, u2, attachment;
    };
    struct Case {
        const char* name;
        std::function<void(Parts&)> change;
        // What the fresh context should read. An empty optional means that the value or
        // relationship is unset; the uids are given without the prefix of the case.
        std::optional<std::string> type, owner, sender, file;
        // Members, in order, of the conversation that owns the message after the change. Moved to
        // b the message stands alone; inserted at 0 in a it gives m, m0, m2.
        std::vector<std::string> ownerMembers;
        // The type as a case-insensitive fetch asks for it.
        const char* typeAskedAs;
    };
    // Several kinds of column change in one save and in different mixes, so a value bound to the
    // wrong column would turn up in the place of another. Finding Straße by STRASSE needs full
    // case folding, where ß becomes ss; changing the case of single letters would not make the two
    // match.
    const std::vector<Case> cases = {
        {"folded text and owner",
         [](Parts& p) {
             p.m->setString("messageType", "Photo");
             p.m->setToOne("ownerConversation", p.b);
         },
         "Photo", "b", "u1", std::nullopt, {"m"}, "PHOTO"},
        {"every kind at once",
         [](Parts& p) {
             p.m->setString("content", "changed");
             p.m->setString("messageType", "Straße");
             p.m->setToOne("ownerConversation", p.b);
             p.m->setToOne("ownerUser", p.u2);
             p.m->setToOne("file", p.attachment);
         },
         "Straße", "b", "u2", "attachment", {"m"}, "STRASSE"},
        {"folded text and order within the owner",
         [](Parts& p) {
             p.a->insertIntoOrdered("conversationMessages", p.m, 0);
             p.m->setString("messageType", "Card");
         },
         "Card", "a", "u1", std::nullopt, {"m", "m0", "m2"}, "cARD"},
        {"folded text cleared with a sender and a file",
         [](Parts& p) {
             p.m->setString("messageType", std::nullopt);
             p.m->setToOne("ownerUser", nullptr);
             p.m->setToOne("file", p.attachment);
         },
         std::nullopt, "a", std::nullopt, "attachment", {"m0", "m", "m2"}, nullptr},
        {"keys alone",
         [](Parts& p) {
             p.m->setToOne("ownerUser", p.u2);
             p.m->setToOne("ownerConversation", p.b);
         },
         "Text", "b", "u2", std::nullopt, {"m"}, "tEXT"},
    };
    const auto uidOf = [](const std::shared_ptr<ManagedObject>& object) {
        return object ? object->string("uid") : std::nullopt;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // The cases share one store, and the index keeps their uids apart: the third case uses
        // 2-m, 2-a and so on.
        const std::string prefix = std::to_string(i) + "-";
        Parts p;
        p.a = makeConversation(prefix + "a");
        p.b = makeConversation(prefix + "b");
        p.u1 = context->insertNewObject("User");
        p.u1->setString("uid", prefix + "u1");
        p.u2 = context->insertNewObject("User");
        p.u2->setString("uid", prefix + "u2");
        p.attachment = context->insertNewObject("Attachment");
        p.attachment->setString("uid", prefix + "attachment");
        p.m0 = makeMessage(p.a, prefix + "m0", 1);
        p.m = makeMessage(p.a, prefix + "m", 2);
        p.m2 = makeMessage(p.a, prefix + "m2", 3);
        // A stored start value, so that each case updates or clears an existing text instead of
        // writing the first one.
        for (const auto& message : {p.m0, p.m, p.m2}) message->setString("messageType", "Text");
        p.m->setToOne("ownerUser", p.u1);
        save();
        c.change(p);
        save();
        p = {};
        reopen();

        const auto withUid = [&](const std::string& uid) { return key("uid") == prefix + uid; };
        FetchRequest byUid("Message");
        byUid.predicate = withUid("m");
        const auto found = fetch(byUid);
        ASSERT_EQ(found.size(), 1u);
        const auto& m = found[0];
        EXPECT_EQ(m->string("messageType"), c.type);
        // Each case names an owner, so it is dereferenced without a check; sender and file may be
        // empty.
        EXPECT_EQ(uidOf(m->toOne("ownerConversation")), prefix + *c.owner);
        EXPECT_EQ(uidOf(m->toOne("ownerUser")), c.sender ? std::optional(prefix + *c.sender) : std::nullopt);
        EXPECT_EQ(uidOf(m->toOne("file")), c.file ? std::optional(prefix + *c.file) : std::nullopt);
        std::vector<std::string> expectedMembers;
        for (const auto& uid : c.ownerMembers) expectedMembers.push_back(prefix + uid);
        EXPECT_EQ(uids(m->toOne("ownerConversation")->toMany("conversationMessages")), expectedMembers);
        // Null where the type was cleared, since nothing is left to match.
        if (c.typeAskedAs != nullptr) {
            // Through the folded copy.
            FetchRequest byType("Message");
            // The uid narrows the search to this case, because earlier rounds leave messages of
            // their own in the store.
            byType.predicate = withUid("m") && key("messageType").equalsIgnoringCase(c.typeAskedAs);
            EXPECT_EQ(fetch(byType).size(), 1u);
        }
    }
}

TEST_F(ContextTest, ChangesToARefreshedObjectSurviveItsReload) {
    auto conversation = makeConversation("c");
    auto kept = context->insertNewObject("User");
    kept->setString("uid", "kept");
    ASSERT_TRUE(conversation->addToMany("participants", kept));
    save();

    // The new participant is added after this and before any stored value has been read again. The
    // reload then has to merge the stored list with the pending member instead of overwriting it.
    context->refreshAllObjects();
    auto added = context->insertNewObject("User");
    added->setString("uid", "added");
    ASSERT_TRUE(conversation->addToMany("participants", added));
    EXPECT_EQ(conversation->string("uid"), "c");  // reads the stored values back
    EXPECT_EQ(uids(conversation->toMany("participants")), (std::vector<std::string>{"kept", "added"}));
    save();
    reopen();
    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "c";
    // Both links are in the file, in the order in which they were added.
    EXPECT_EQ(uids(fetch(byUid).at(0)->toMany("participants")), (std::vector<std::string>{"kept", "added"}));
}

TEST_F(ContextTest, PendingChangesMergeIntoSortedPagesOfSavedRows) {
    auto conversation = makeConversation("c");
    std::vector<std::shared_ptr<ManagedObject>> messages;
    for (int i = 1; i <= 10; ++i) messages.push_back(makeMessage(conversation, "m" + std::to_string(i), i));
    save();

    messages[8]->setDate("timestamp", 0.5);  // m9 moves to the front
    context->deleteObject(messages[0]);       // m1 goes
    makeMessage(conversation, "new", 2.5);    // lands between m2 and m3

    auto request = messagesByTime();
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"m9", "m2", "new", "m3", "m4", "m5", "m6", "m7", "m8", "m10"}));
    request.fetchOffset = 1;
    request.fetchLimit = 3;
    // Offset and limit apply to the merged order: skipping m9 leaves m2, new and m3. Skipping the
    // first stored row instead would use the offset up on m1, which is deleted.
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"m2", "new", "m3"}));
    // The count honours the page as well: ten messages match, but three are in it.
    EXPECT_EQ(context->count(request).value(), 3u);
    request.sortDescriptors = {{"timestamp", false}};
    request.fetchOffset = 0;
    request.fetchLimit = 2;
    // Second place goes to m8, since m9 now carries 0.5.
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"m10", "m8"}));

    save();
    request.sortDescriptors = {{"timestamp", true}};
    request.fetchOffset = 8;
    request.fetchLimit = 5;
    // No changes are pending any more, so stored order and merged order are the same. Of ten rows,
    // offset 8 leaves two, fewer than the limit of 5.
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"m8", "m10"}));
}

TEST_F(ContextTest, KeyPathsSeeUnsavedChangesOfTheObjectsOnTheWay) {
    auto a = makeConversation("a");
    auto b = makeConversation("b");
    makeMessage(a, "a1", 1);
    makeMessage(a, "a2", 2);
    makeMessage(b, "b1", 3);
    save();
    reopen();  // nothing in memory: the store must find the way back itself

    FetchRequest byUid("Conversation");
    byUid.predicate = key("uid") == "a";
    auto conversation = fetch(byUid).at(0);
    // Not saved: the row keeps h-a while the object says renamed, and the fetches below must go by
    // the object.
    conversation->setString("handlerId", "renamed");

    auto request = messagesByTime();
    // The messages themselves are unchanged. They match through the pending value of the
    // conversation they point to.
    request.predicate = key("ownerConversation.handlerId") == "renamed";
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"a1", "a2"}));
    request.predicate = key("ownerConversation.handlerId") == "h-a";
    // The old value must not match any more, although a join over the stored rows alone would find
    // it.
    EXPECT_TRUE(fetch(request).empty());
    // One name comes from the pending change and the other from a stored row that was not touched.
    request.predicate = key("ownerConversation.handlerId").in(std::vector<std::string>{"renamed", "h-b"});
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"a1", "a2", "b1"}));
    request.predicate = key("ownerConversation").is(conversation);
    EXPECT_EQ(uids(fetch(request)), (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(ContextTest, ComputedPropertiesAreTestedInMemory) {
    auto quiet = makeConversation("quiet");
    makeMessage(quiet, "q1", 1);
    auto busy = makeConversation("busy");
    makeMessage(busy, "b1", 1);
    makeMessage(busy, "b2", 2);
    save();

    FetchRequest request("Conversation");
    // The computed half is answered by the object, the other half by a stored attribute, and both
    // have to hold. The one-message conversation is quiet, the one with two messages is not.
    request.predicate = key("isQuiet") == true && key("stateRaw") == "OPEN";
    EXPECT_EQ(fetch(request), Objects{quiet});
    // Under or, the stored half cannot narrow the rows: no uid is nobody, and busy matches by the
    // computed half alone.
    request.predicate = key("isQuiet") == false || key("uid") == "nobody";
    EXPECT_EQ(fetch(request), Objects{busy});
    request.predicate = !(key("isQuiet") == true);
    // The limit has to be applied after the test in memory. Cutting the rows to one beforehand
    // could leave just the quiet conversation, and the result would be empty.
    request.fetchLimit = 1;
    EXPECT_EQ(fetch(request), Objects{busy});
    EXPECT_EQ(context->count(request).value(), 1u);

    // Transient attributes exist only in memory, so only memory can test them.
    busy->setString("scratch", "marked");
    // Saving does not write scratch to the file, and the live object keeps it.
    save();
    FetchRequest marked("Conversation");
    marked.predicate = key("scratch") == "marked" && key("uid").isNotNil();
    EXPECT_EQ(fetch(marked), Objects{busy});
    EXPECT_EQ(context->count(marked).value(), 1u);
}

TEST_F(ContextTest, TransformableValuesAreStoredThroughTheirTransformer) {
    auto transformer = std::make_shared<ReversingTransformer>();
    // Registered by name outside the context, so it would outlast this test; the name is cleared
    // again further down.
    ValueTransformer::setValueTransformer(transformer, "TestReversingTransformer");
    auto message = makeMessage(nullptr, "m", 1);
    message->setString("secret", "abc");
    save();
    auto raw = store->database().query("SELECT \"secret\" FROM \"Message\"");
    ASSERT_TRUE(raw.ok());
    // The text abc comes out as c, b, a: the raw column holds the transformed bytes.
    EXPECT_EQ(*raw.value()[0][0].data(), (Bytes{'c', 'b', 'a'}));

    reopen();
    auto reread = fetch(FetchRequest("Message"));
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(transformer->decodes, 0) << "decoded on first use, not on fetch";
    EXPECT_EQ(reread[0]->string("secret"), "abc");
    EXPECT_EQ(reread[0]->string("secret"), "abc");
    // Two reads and one decode: the first result is remembered.
    EXPECT_EQ(transformer->decodes, 1);

    // Without its transformer a value cannot be stored: the save fails, nothing is lost.
    ValueTransformer::setValueTransformer(nullptr, "TestReversingTransformer");
    // The transformer was just taken away, so the new value can be set in memory but has no stored
    // form.
    reread[0]->setString("secret", "xyz");
    auto error = context->save();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(StoreError::is(*error, StoreErrorCode::TransformFailed));
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(ContextTest, BatchDeleteAppliesRulesInTheStoreAndDropsLiveObjects) {
    Posted posted;
    auto a = makeConversation("a");
    auto b = makeConversation("b");
    auto a1 = makeMessage(a, "a1", 1);
    makeMessage(a, "a2", 2);
    auto b1 = makeMessage(b, "b1", 3);
    auto brand = context->insertNewObject("Brand");
    ASSERT_TRUE(a->setToOne("ownerBrand", brand));
    save();
    // Asked before the delete, so the 0 further down shows that a live object was brought up to
    // date.
    EXPECT_EQ(brand->toManyCount("brandConversations"), 1u);
    // The save above reported changes of its own; clearing them makes index 0 the report of the
    // batch delete.
    posted.changes.clear();

    FetchRequest request("Conversation");
    request.predicate = key("uid") == "a";
    auto removed = context->executeBatchDelete(request);
    ASSERT_TRUE(removed.ok()) << removed.error().localizedDescription();
    EXPECT_EQ(removed.value().size(), 3u) << "the conversation and, by cascade, its two messages";
    EXPECT_EQ(rowCount(*store, "Message"), 1);
    // Objects whose rows are gone are cut off from the context, including a1, which was reached by
    // cascade only.
    EXPECT_EQ(a->managedObjectContext(), nullptr);
    EXPECT_EQ(a1->managedObjectContext(), nullptr);
    EXPECT_EQ(brand->toManyCount("brandConversations"), 0u);
    EXPECT_EQ(uids(fetch(messagesByTime())), (std::vector<std::string>{"b1"}));
    // The report is there although the test itself has not run the main queue since the delete.
    ASSERT_EQ(posted.changes.size(), 1u);
    EXPECT_EQ(Posted::objects(posted.changes[0], Context::DeletedObjectsKey).size(), 3u);
    // The store has already been changed, so nothing is left for a save.
    EXPECT_FALSE(context->hasChanges());

    FetchRequest computed("Conversation");
    computed.predicate = key("isQuiet") == true;
    // Rows are chosen in the store, where isQuiet cannot be evaluated, so the request is refused
    // instead of being tested in memory.
    auto refused = context->executeBatchDelete(computed);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(StoreError::is(refused.error(), StoreErrorCode::InvalidArgument));

    auto account = context->insertNewObject("Account");
    ASSERT_TRUE(account->setToOne("brand", brand));
    save();
    // The account refers to the brand again, and the deny rule holds for a batch just as it does
    // for a single delete.
    auto denied = context->executeBatchDelete(FetchRequest("Brand"));
    ASSERT_FALSE(denied.ok());
    EXPECT_TRUE(StoreError::is(denied.error(), StoreErrorCode::DeleteDenied));
    EXPECT_EQ(rowCount(*store, "Brand"), 1) << "rolled back";
    EXPECT_EQ(b1->managedObjectContext(), context);
}

TEST_F(ContextTest, ResetForgetsEverythingHeld) {
    auto conversation = makeConversation("kept");
    save();
    conversation->setString("stateRaw", "CLOSE");
    auto unsaved = makeConversation("unsaved");
    // Discards the edit and the insert without writing either, and cuts the objects loose from the
    // context.
    context->reset();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(conversation->managedObjectContext(), nullptr);
    EXPECT_EQ(context->registeredCount(), 0u);
    auto reread = fetch(FetchRequest("Conversation"));
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_NE(reread[0], conversation);
    // The change to CLOSE was not saved, so the store still says OPEN.
    EXPECT_EQ(reread[0]->string("stateRaw"), "OPEN");
    // An object that lost its context takes no relationship changes, not even to null.
    EXPECT_FALSE(conversation->setToOne("ownerBrand", nullptr));
}

TEST_F(ContextTest, ObjectsOutsideAContextAndObjectIDs) {
    // Made without a context, so the save below ignores it until insertObject brings it in.
    auto detached = context->makeObject("Conversation");
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(detached->setString("uid", "d"));
    EXPECT_EQ(detached->managedObjectContext(), nullptr);
    // Attributes can be set without a context, relationships cannot.
    EXPECT_FALSE(detached->setToOne("ownerBrand", nullptr));
    save();
    EXPECT_TRUE(fetch(FetchRequest("Conversation")).empty());

    ASSERT_TRUE(context->insertObject(detached));
    // An object can be inserted once; a second try reports false.
    EXPECT_FALSE(context->insertObject(detached));
    EXPECT_TRUE(detached->objectID().isTemporaryID());
    save();
    // Taken after the save: it names the row by entity and key and therefore still works after the
    // reopen.
    const ObjectID id = detached->objectID();
    EXPECT_FALSE(id.isTemporaryID());
    EXPECT_EQ(id.uriRepresentation(), "x-orvanta-store:///Conversation/p" + std::to_string(id.key()));
    EXPECT_EQ(context->existingObject(id), detached);
    reopen();
    auto again = context->existingObject(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->string("uid"), "d");
    // The key exists, but under Conversation; entity and key must both match.
    EXPECT_EQ(context->existingObject(ObjectID("Message", id.key(), false)), nullptr);

    EXPECT_EQ(context->insertNewObject("NoSuchEntity"), nullptr);
    // A write of the wrong type or to an unknown name is refused with false, and a read as the
    // wrong type gives no value.
    EXPECT_FALSE(again->setString("creationDate", "text"));
    EXPECT_FALSE(again->setString("nope", "x"));
    EXPECT_FALSE(again->integer("uid").has_value());
}

}  // namespace
