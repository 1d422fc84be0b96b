/*
 * Checks how custom rows are inserted, replaced, removed and looked up among the stored messages
 * of a day. The tests put messages in the store, commit and refetch so that the list has sections,
 * then edit custom rows by index path and compare the list's answers with the calls the table
 * received and the lines logged. An edit answers with an empty optional on success and an error
 * otherwise. The later tests cover refusals, first for bad index paths and then for a list that
 * has no store behind it.
 */
#include "MessageListFixture.h"

#include <fstream>

namespace orvanta::testing {
namespace {

using Error = QVFetchedResultControllerError;
using IndexPath = platform::store::IndexPath;

class CustomRowsTest : public MessageListTest {
protected:
    // Day 0: three messages; day 1: two messages.
    void makeTwoDays() {
        // Minutes rise with the index, so the order in `messages` is also the order of the rows:
        // 0, 10 and 20 are rows 0 to 2. The commit and refetch below are needed before a custom
        // row can be inserted.
        for (int i = 0; i < 3; ++i) messages.push_back(addMessage(0, 10.0 * i));
        for (int i = 0; i < 2; ++i) messages.push_back(addMessage(1, 10.0 * i));
        commit();
        refetch();
    }

    // Asks the list about each row in turn and keeps those that answer with a match instead of an
    // error. This reads the records of custom rows, not the objects shown, so a test can compare
    // the two.
    std::vector<std::int64_t> recordedRows(int section) {
        std::vector<std::int64_t> rows;
        for (int r = 0; r < list->numberOfRowsInSection(section); ++r) {
            const auto found = list->customObject({section, r}, list->sectionName(section));
            if (std::holds_alternative<QVFetchedResultController::CustomObjectMatch>(found)) rows.push_back(r);
        }
        return rows;
    }

    std::vector<std::shared_ptr<QVMessageEntity>> messages;
};

// With one row on top of five messages, row r shows message r - 1, and the count goes from 5 to 6.
TEST_F(CustomRowsTest, InsertAtTheTopOfADayPutsEveryMessageOneRowDown) {
    for (int i = 0; i < 5; ++i) messages.push_back(addMessage(0, 10.0 * i));
    commit();
    refetch();
    auto divider = std::make_shared<Divider>();

    EXPECT_FALSE(list->insertCustomObject(divider, {0, 0}));

    EXPECT_EQ(list->numberOfRowsInSection(0), 6);
    EXPECT_EQ(list->object({0, 0}).customObject(), divider);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(list->object({0, r}).managedObject(), messages[static_cast<std::size_t>(r - 1)]);
    const auto found = list->customObject({0, 0}, list->sectionName(0));
    ASSERT_TRUE(std::holds_alternative<QVFetchedResultController::CustomObjectMatch>(found));
    // The variant holds either a match or an error, so std::get is used only after the assertion
    // above has confirmed a match.
    EXPECT_EQ(std::get<QVFetchedResultController::CustomObjectMatch>(found).position, 0u);
    EXPECT_EQ(std::get<QVFetchedResultController::CustomObjectMatch>(found).customRow.object, divider);
    EXPECT_EQ(table->customCalls, (std::vector<std::string>{"insert [0, 0]"}));
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Inserting custom object: <Divider divider> at index path: [0, 0]"));
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "Objects in section for section name: " + day(messages[0]) + " - [<Divider divider>, "));
    expectConsistent();
}

// Day 1 has two rows, so row 2 equals the count and appends. The count is then 3, which makes row
// 3 the last one allowed and row 4 the first refused.
TEST_F(CustomRowsTest, InsertAtTheRowCountAppendsAndOneMoreIsRefused) {
    makeTwoDays();
    auto last = std::make_shared<Divider>("last");
    EXPECT_FALSE(list->insertCustomObject(last, {1, 2}));
    EXPECT_EQ(list->object({1, 2}).customObject(), last);

    EXPECT_EQ(list->insertCustomObject(std::make_shared<Divider>(), {1, 4}), Error::indexOutOfBound);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "can't insert custom object: row is out of bound. rows count = 3, row to insert: 4"));
    EXPECT_EQ(list->numberOfRowsInSection(1), 3);
    // Only the successful insert reached the table; the refused one must not announce a row.
    EXPECT_EQ(table->customCalls.size(), 1u);
    expectConsistent();
}

// Rows and sections have different limits: a row equal to the row count appends, but a section
// equal to the section count is refused. With two days, section 2 is already out of bounds.
TEST_F(CustomRowsTest, ACustomRowCannotOpenADayOfItsOwn) {
    makeTwoDays();
    EXPECT_EQ(list->insertCustomObject(std::make_shared<Divider>(), {2, 0}), Error::indexOutOfBound);
    EXPECT_TRUE(logs->has(LogLevel::INFO,
                          "can't insert custom object: section is out of bound. sections count = 2, section to insert: 2"));
    EXPECT_EQ(list->numberOfSections(), 2);
    EXPECT_TRUE(table->customCalls.empty());
}

// Before a fetch the section count is logged as nil, not 0, and even the path {0, 0} is out of
// bounds for all three operations.
TEST_F(CustomRowsTest, BeforeTheFirstFetchThereIsNoSectionToJoin) {
    EXPECT_EQ(list->insertCustomObject(std::make_shared<Divider>(), {0, 0}), Error::indexOutOfBound);
    EXPECT_TRUE(logs->has(LogLevel::INFO,
                          "can't insert custom object: section is out of bound. sections count = nil, section to insert: 0"));
    EXPECT_EQ(list->replaceCustomObject(std::make_shared<Divider>(), {0, 0}), Error::indexOutOfBound);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "can't insert custom object: section is out of bound. sections count = nil, "
                                          "section to insert: 0"));
    EXPECT_EQ(list->removeCustomObject({0, 0}), Error::indexOutOfBound);
}

// Two inserts at row 1 give message, second, first, message, message. The earlier record has to
// move from row 1 to row 2 along with its object, or a later lookup or removal would hit the wrong
// row.
TEST_F(CustomRowsTest, AnInsertAtAnotherCustomRowsPlacePushesItDownAndBothStayAddressable) {
    makeTwoDays();
    auto first = std::make_shared<Divider>("first");
    auto second = std::make_shared<Divider>("second");
    ASSERT_FALSE(list->insertCustomObject(first, {0, 1}));
    ASSERT_FALSE(list->insertCustomObject(second, {0, 1}));

    EXPECT_EQ(list->numberOfRowsInSection(0), 5);
    EXPECT_EQ(list->object({0, 1}).customObject(), second);
    EXPECT_EQ(list->object({0, 2}).customObject(), first);
    // Both records name the rows their objects are shown at.
    EXPECT_EQ(list->indexPath(first), (IndexPath{0, 2}));
    EXPECT_EQ(list->indexPath(second), (IndexPath{0, 1}));
    EXPECT_EQ(recordedRows(0), (std::vector<std::int64_t>{1, 2}));

    // Removing by row takes out the object shown there.
    ASSERT_FALSE(list->removeCustomObject({0, 2}));
    // Taking out row 2 leaves `second` at row 1, as the row removed was below it.
    EXPECT_EQ(list->object({0, 1}).customObject(), second);
    EXPECT_FALSE(list->indexPath(first));
    // After a refetch they stay where they are.
    auto third = std::make_shared<Divider>("third");
    // This insert moves `second` from row 1 to row 2, so the refetch has to keep the shifted place
    // and not the one it was inserted at.
    ASSERT_FALSE(list->insertCustomObject(third, {0, 0}));
    refetch();
    EXPECT_EQ(list->object({0, 0}).customObject(), third);
    EXPECT_EQ(list->object({0, 2}).customObject(), second);
    EXPECT_EQ(list->indexPath(second), (IndexPath{0, 2}));
    expectConsistent();
}

// A replace keeps the count at 4 and the record at row 1. The new object takes over the lookup,
// and the old one no longer has an index path.
TEST_F(CustomRowsTest, ReplaceSwapsTheObjectInPlace) {
    makeTwoDays();
    auto divider = std::make_shared<Divider>("3 unread");
    ASSERT_FALSE(list->insertCustomObject(divider, {0, 1}));
    auto updated = std::make_shared<Divider>("4 unread");

    EXPECT_FALSE(list->replaceCustomObject(updated, {0, 1}));

    EXPECT_EQ(list->numberOfRowsInSection(0), 4);
    EXPECT_EQ(list->object({0, 1}).customObject(), updated);
    EXPECT_EQ(list->indexPath(updated), (IndexPath{0, 1}));
    EXPECT_FALSE(list->indexPath(divider));
    const auto found = list->customObject({0, 1}, list->sectionName(0));
    ASSERT_TRUE(std::holds_alternative<QVFetchedResultController::CustomObjectMatch>(found));
    EXPECT_EQ(std::get<QVFetchedResultController::CustomObjectMatch>(found).customRow.object, updated);
    EXPECT_EQ(recordedRows(0), (std::vector<std::int64_t>{1}));
    // The table is told of one replace, not of a remove and an insert.
    EXPECT_EQ(table->customCalls.back(), "replace [0, 1]");
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Replacing custom object: <Divider 4 unread> at index path: [0, 1]"));
    expectConsistent();
}

// Once its only custom row is gone, day 0 still answers objectDoesntExist for a message row. A day
// that has had no custom row answers indexOutOfBound instead, as the failure table below expects.
TEST_F(CustomRowsTest, RemovingTheOnlyCustomRowLeavesTheStoredMessages) {
    makeTwoDays();
    auto divider = std::make_shared<Divider>();
    ASSERT_FALSE(list->insertCustomObject(divider, {0, 3}));

    EXPECT_FALSE(list->removeCustomObject({0, 3}));
    EXPECT_EQ(list->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->customCalls.back(), "remove [0, 3]");
    EXPECT_TRUE(logs->has(LogLevel::INFO, "custom object removed from index path: [0, 3]"));
    // The row now equals the row count.
    EXPECT_EQ(list->removeCustomObject({0, 3}), Error::indexOutOfBound);
    // A row of a stored message.
    EXPECT_EQ(list->removeCustomObject({0, 1}), Error::objectDoesntExist);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "can't remove custom object: object doesn't exist in index path: [0, 1]"));
    // The lookup has its own answer for row 3, which is now past the end: objectDoesntExist, where
    // a removal at the same path gives indexOutOfBound.
    EXPECT_EQ(std::get<Error>(list->customObject({0, 3}, list->sectionName(0))), Error::objectDoesntExist);
    expectConsistent();
}

// What each operation answers for each kind of bad index path, the maps and the table unchanged.
TEST_F(CustomRowsTest, FailureTable) {
    makeTwoDays();
    auto divider = std::make_shared<Divider>();
    ASSERT_FALSE(list->insertCustomObject(divider, {0, 1}));  // day 0 now has 4 rows, day 1 has 2
    // Forgets the insert made for the setup, so that an empty list of calls below means the failed
    // operation told the table nothing.
    table->customCalls.clear();

    enum class Op { insert, replace, remove };
    struct Case {
        const char* name;
        Op op;
        IndexPath path;
        std::optional<Error> expected;
    };
    // The limits differ by operation. Day 0 has 4 rows: replace gets past the bounds check at row
    // 4 and finds no object, while remove already refuses row 4 as out of bounds. Both refuse row
    // 5. Insert at row 4 is not listed because it would append.
    const Case cases[] = {
        {"section past the end: insert", Op::insert, {2, 0}, Error::indexOutOfBound},
        {"section past the end: replace", Op::replace, {2, 0}, Error::indexOutOfBound},
        {"section past the end: remove", Op::remove, {2, 0}, Error::indexOutOfBound},
        {"negative section: insert", Op::insert, {-1, 0}, Error::indexOutOfBound},
        {"negative section: replace", Op::replace, {-1, 0}, Error::indexOutOfBound},
        {"negative section: remove", Op::remove, {-1, 0}, Error::indexOutOfBound},
        {"negative row: insert", Op::insert, {0, -1}, Error::indexOutOfBound},
        {"negative row: replace", Op::replace, {0, -1}, Error::indexOutOfBound},
        {"negative row: remove", Op::remove, {0, -1}, Error::indexOutOfBound},
        {"row past the row count: insert", Op::insert, {0, 5}, Error::indexOutOfBound},
        {"row past the row count: replace", Op::replace, {0, 5}, Error::indexOutOfBound},
        {"row past the row count: remove", Op::remove, {0, 5}, Error::indexOutOfBound},
        {"row equal to the row count: replace", Op::replace, {0, 4}, Error::objectDoesntExist},
        {"row equal to the row count: remove", Op::remove, {0, 4}, Error::indexOutOfBound},
        {"day without custom rows: replace", Op::replace, {1, 0}, Error::objectDoesntExist},
        {"day without custom rows: remove", Op::remove, {1, 0}, Error::indexOutOfBound},
        {"row of a stored message: replace", Op::replace, {0, 2}, Error::objectDoesntExist},
        {"row of a stored message: remove", Op::remove, {0, 2}, Error::objectDoesntExist},
    };
    // Taken after the setup insert, so the comparison at the end includes the custom row.
    const auto before = table->rows;
    for (const auto& c : cases) {
        // Names the case in each failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        std::optional<Error> result;
        switch (c.op) {
        case Op::insert:
            result = list->insertCustomObject(std::make_shared<Divider>("x"), c.path);
            break;
        case Op::replace:
            result = list->replaceCustomObject(std::make_shared<Divider>("x"), c.path);
            break;
        case Op::remove:
            result = list->removeCustomObject(c.path);
            break;
        }
        EXPECT_EQ(result, c.expected);
        // The state is checked after each case and not just at the end, so a change that should
        // not have happened is tied to the operation that made it. The cases also rely on it:
        // their expected errors assume 4 rows and 2 rows.
        EXPECT_TRUE(table->customCalls.empty());
        EXPECT_EQ(list->numberOfRowsInSection(0), 4);
        EXPECT_EQ(list->numberOfRowsInSection(1), 2);
        EXPECT_EQ(list->object({0, 1}).customObject(), divider);
        EXPECT_EQ(list->indexPath(divider), (IndexPath{0, 1}));
    }
    table->verify("after the failures");
    EXPECT_EQ(table->rows, before);
    expectConsistent();
}

// Without a store, create() still returns a list that can be called. It reports no sections and a
// failed refetch, and refuses custom rows.
TEST_F(CustomRowsTest, WithoutAStoreThereIsNoControllerToServeRows) {
    list.reset();
    // The stack is a shared instance, so it is reset before the root changes; the new list then
    // has to look for a store under the new root.
    DataManager::instance().resetStack();
    context.reset();
    // A container whose Documents folder cannot be made: the store cannot open.
    const auto blocker = temp.path() / "blocker";
    // The temporary stream closes at the end of this statement, so the file exists before a path
    // below it is used as the root.
    std::ofstream(blocker) << "not a folder";
    platform::foundation::ApplicationContainer::shared().setRoot(blocker / "app");
    auto detached = QVFetchedResultController::create();
    // Guards the setup: if a context were still available, the checks below would not be about a
    // missing store.
    ASSERT_EQ(DataManager::managedObjectContext(), nullptr);
    // Drops what was logged while the store failed to open, so the checks below see only what the
    // calls on the list write.
    logs->clear();

    EXPECT_FALSE(detached->refetchTableViewData(query, false));
    EXPECT_TRUE(logs->has(LogLevel::INFO, "can't refetch: No fetch controller"));
    EXPECT_EQ(detached->numberOfSections(), 0);
    EXPECT_EQ(detached->insertCustomObject(std::make_shared<Divider>(), {0, 0}), Error::fetchControllerUninitiailzed);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "can't insert custom object: No fetch controller"));
    EXPECT_EQ(detached->replaceCustomObject(std::make_shared<Divider>(), {0, 0}), Error::fetchControllerUninitiailzed);
    // Insert and replace report the missing controller, but remove answers indexOutOfBound, the
    // same as it does before a first fetch.
    EXPECT_EQ(detached->removeCustomObject({0, 0}), Error::indexOutOfBound);
    // Pins the number and domain that the error carries once converted; reordering the enumerators
    // could change the code for anything that compares it.
    EXPECT_EQ(toError(Error::objectDoesntExist).code(), 2);
    EXPECT_EQ(toError(Error::objectDoesntExist).domain(), "OrvantaMessaging.QVFetchedResultControllerError");
}

}  // namespace
}  // namespace orvanta::testing
