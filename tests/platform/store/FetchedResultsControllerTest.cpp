/*
 * Tests how a fetched results controller groups query results into day sections and reports later
 * changes to a delegate. The fixture saves five messages on three days, fetches them through a
 * controller and attaches a recorder that keeps its own copy of the rows. A typical test changes
 * objects in the context, has the changes processed, and compares the recorded calls and the
 * controller's layout with literal expectations. The recorder replays each batch on its copy, so
 * index paths that no table could apply fail even when the log reads well. That copy must be taken
 * after a fetch and before the next batch, because the replay starts from the rows it holds.
 */
#include "StoreFixture.h"

#include "platform/store/FetchedResultsController.h"
#include "platform/store/Key.h"
#include "platform/store/ManagedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using namespace platform::store;

// Seconds in a day. Timestamps are written as day number times this plus an offset, and sections
// are named by day number: 2 * kDay + 100 lands in section "2".
constexpr double kDay = 86400.0;

// Keeps the calls, and applies them to a copy of the table the way a table view applies a
// batch: deletes at old positions, then inserts at new ones.
class TableRecorder : public FetchedResultsControllerDelegate {
public:
    // Copies the controller's present rows as the state the next batch is applied to. It reads the
    // objects of every section, and it leaves the log alone, so a test that restarts in the middle
    // clears the log itself.
    void start(const FetchedResultsController& controller) {
        rows.clear();
        for (const auto& section : controller.sections()) rows.push_back(section.objects());
    }

    // Forgets the previous batch but keeps rows and log: rows carries the table from batch to
    // batch, and log grows until a test clears it.
    void controllerWillChangeContent(FetchedResultsController&) override {
        log.push_back("will");
        deletedSections.clear();
        insertedSections.clear();
        deletedRows.clear();
        insertedRows.clear();
        updatedRows.clear();
    }
    // Logs index and name, so "section+ 3 5" is day 5 inserted as the fourth section. Whatever is
    // not an Insert is counted as a deletion.
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& info, std::size_t index,
                                    FetchedResultsChangeType type) override {
        log.push_back(std::string(type == FetchedResultsChangeType::Insert ? "section+ " : "section- ") +
                      std::to_string(index) + " " + info.name);
        (type == FetchedResultsChangeType::Insert ? insertedSections : deletedSections).push_back(index);
    }
    // Files each change under the numbering its path belongs to: from is a position before the
    // batch, to a position after it. Delete, Move and Update dereference from, and Insert, Move
    // and Update dereference to, so the controller has to supply those paths.
    void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& object,
                                   const std::optional<IndexPath>& from, FetchedResultsChangeType type,
                                   const std::optional<IndexPath>& to) override {
        const std::string uid = object->string("uid").value_or("?");
        switch (type) {
        case FetchedResultsChangeType::Insert:
            log.push_back("insert " + uid + " " + to->description());
            insertedRows.push_back({*to, object});
            break;
        case FetchedResultsChangeType::Delete:
            log.push_back("delete " + uid + " " + from->description());
            deletedRows.push_back(*from);
            break;
        // A move is replayed as a delete at the old path and an insert at the new one. The two
        // paths belong to different numberings, so they cannot be applied in one step.
        case FetchedResultsChangeType::Move:
            log.push_back("move " + uid + " " + from->description() + " " + to->description());
            deletedRows.push_back(*from);
            insertedRows.push_back({*to, object});
            break;
        // Only the old path is kept for the replay, since the object is looked up before any row
        // is moved. The new path is just logged; it can differ, as in "update d4b [2, 1] [2, 0]".
        case FetchedResultsChangeType::Update:
            log.push_back("update " + uid + " " + from->description() + " " + to->description());
            updatedRows.push_back({*from, object});
            break;
        }
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        log.push_back("did");
        // Updates name rows as they were before the batch.
        for (const auto& [path, object] : updatedRows) {
            // The cast turns a negative section into a huge number, so this bound rejects it too.
            // A failed ASSERT leaves only this method: the rest of the batch is not applied, and
            // the test goes on.
            ASSERT_LT(static_cast<std::size_t>(path.section), rows.size());
            ASSERT_LT(static_cast<std::size_t>(path.row), rows[static_cast<std::size_t>(path.section)].size());
            EXPECT_EQ(rows[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)], object);
        }
        // Last rows first, so that erasing one does not shift those still to be erased. For [0, 0]
        // and [0, 1], erasing row 0 first would leave the second path beyond the end.
        std::sort(deletedRows.begin(), deletedRows.end(), [](const IndexPath& a, const IndexPath& b) {
            return a.section != b.section ? a.section > b.section : a.row > b.row;
        });
        for (const auto& path : deletedRows) {
            ASSERT_LT(static_cast<std::size_t>(path.section), rows.size()) << "delete from a section the table lacks";
            auto& section = rows[static_cast<std::size_t>(path.section)];
            ASSERT_LT(static_cast<std::size_t>(path.row), section.size()) << "delete beyond the old rows";
            section.erase(section.begin() + path.row);
        }
        // Sorting through reverse iterators gives descending order, for the same reason as with
        // the rows. Sections go after the row deletes, because those paths still count the old
        // sections.
        std::sort(deletedSections.rbegin(), deletedSections.rend());
        for (const std::size_t index : deletedSections) {
            ASSERT_LT(index, rows.size());
            // Rows must be deleted or moved out one by one before their section goes. When d2a is
            // deleted, both "section- 1 2" and "delete d2a [1, 0]" are needed.
            EXPECT_TRUE(rows[index].empty()) << "a deleted section keeps rows nobody deleted";
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // Ascending, because each index is a final position: it is right only once all lower new
        // sections are in place. An index equal to the size appends, hence ASSERT_LE below.
        std::sort(insertedSections.begin(), insertedSections.end());
        for (const std::size_t index : insertedSections) {
            ASSERT_LE(index, rows.size());
            // A new section starts empty, and its rows have to come from inserts or moves in the
            // same batch.
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index), std::vector<std::shared_ptr<ManagedObject>>());
        }
        // Lowest position first, so each row goes in when those before it are already there. Any
        // other order could put a row past the end or shift one already placed.
        std::sort(insertedRows.begin(), insertedRows.end(), [](const auto& a, const auto& b) {
            return a.first.section != b.first.section ? a.first.section < b.first.section : a.first.row < b.first.row;
        });
        for (const auto& [path, object] : insertedRows) {
            ASSERT_LT(static_cast<std::size_t>(path.section), rows.size()) << "insert into a section the table lacks";
            auto& section = rows[static_cast<std::size_t>(path.section)];
            ASSERT_LE(static_cast<std::size_t>(path.row), section.size()) << "insert beyond the new rows";
            section.insert(section.begin() + path.row, object);
        }
    }

    // The table after the batches must show exactly what the controller holds.
    void expectInStep(const FetchedResultsController& controller) const {
        // Stops on a different section count, since the loop indexes both sides. The rows are
        // compared as pointers, so the table must hold the very same objects, not equal copies.
        ASSERT_EQ(rows.size(), controller.sections().size());
        for (std::size_t s = 0; s < rows.size(); ++s) {
            EXPECT_EQ(rows[s], controller.sections()[s].objects()) << "section " << s;
        }
    }

    std::vector<std::string> log;
    // Indexed by section, then row. The shared pointers keep every object shown alive, which
    // matters to tests that count the registered objects.
    std::vector<std::vector<std::shared_ptr<ManagedObject>>> rows;
    // Indexes in the old numbering; insertedSections holds indexes in the new one. A batch may
    // list the same number in both and mean two different days.
    std::vector<std::size_t> deletedSections;
    std::vector<std::size_t> insertedSections;
    // Old positions, as in updatedRows, while insertedRows holds new ones.
    std::vector<IndexPath> deletedRows;
    std::vector<std::pair<IndexPath, std::shared_ptr<ManagedObject>>> insertedRows;
    std::vector<std::pair<IndexPath, std::shared_ptr<ManagedObject>>> updatedRows;
};

// Members are public because the lambdas in the case table reach them through a reference to this
// class, which protected access from a derived test would not allow.
class FetchedResultsControllerTest : public orvanta::testing::StoreTest {
public:
    void SetUp() override {
        StoreTest::SetUp();
        // SetUp also runs again within one test, on the same fixture object, so handles from the
        // store before must go.
        messages.clear();
        shown = makeConversation("a");
        hidden = makeConversation("b");
        // Days 0, 2 and 4: two messages, one, and two.
        add("d0a", 0 * kDay + 100);
        add("d0b", 0 * kDay + 200);
        add("d2a", 2 * kDay + 100);
        add("d4a", 4 * kDay + 100);
        add("d4b", 4 * kDay + 200);
        // Saved before the controller fetches and the delegate is attached, so none of the setup
        // shows up in a test's log.
        save();
        FetchRequest request("Message");
        // Lets in only the messages of the conversation in shown. Those of hidden are stored too,
        // but must not appear until a test widens the predicate or moves a message.
        request.predicate = key("ownerConversation.handlerId").in(std::vector<std::string>{"h-a"});
        request.sortDescriptors = {{"timestamp", true}};
        request.fetchBatchSize = 20;
        controller = FetchedResultsController::create(context, request, std::string("day"), std::string("rootCache"));
        // performFetch() returns an optional error, so no value means success.
        ASSERT_FALSE(controller->performFetch().has_value());
        // The copy is filled before the delegate is set, so the first batch finds the rows it
        // refers to.
        recorder = std::make_shared<TableRecorder>();
        recorder->start(*controller);
        controller->delegate = recorder;
    }

    // Adds a message to shown unless another conversation is given, and keeps it under its uid for
    // later edits. The message stays pending until the test saves or has the changes processed.
    std::shared_ptr<ManagedObject> add(const std::string& uid, double timestamp,
                                       const std::shared_ptr<ManagedObject>& conversation = nullptr) {
        auto message = makeMessage(conversation ? conversation : shown, uid, timestamp);
        messages[uid] = message;
        return message;
    }

    // Gives one line per section, such as "0: d0a d0b", so a single comparison covers the
    // sections, their order and the order of the rows.
    std::vector<std::string> layout() const {
        std::vector<std::string> result;
        for (const auto& section : controller->sections()) {
            std::string line = section.name() + ":";
            for (const auto& o : section.objects()) line += " " + o->string("uid").value_or("?");
            result.push_back(line);
        }
        return result;
    }

    std::shared_ptr<ManagedObject> shown;
    std::shared_ptr<ManagedObject> hidden;
    std::map<std::string, std::shared_ptr<ManagedObject>> messages;
    std::shared_ptr<FetchedResultsController> controller;
    std::shared_ptr<TableRecorder> recorder;
};

TEST_F(FetchedResultsControllerTest, FetchesDaySectionsInOrder) {
    EXPECT_EQ(layout(), (std::vector<std::string>{"0: d0a d0b", "2: d2a", "4: d4a d4b"}));
    EXPECT_EQ(controller->object({1, 0}), messages["d2a"]);
    // Paths outside the results give null: one past the only row of day 2, a negative section, and
    // a section after the last. A null object likewise has no path.
    EXPECT_EQ(controller->object({1, 1}), nullptr);
    EXPECT_EQ(controller->object({-1, 0}), nullptr);
    EXPECT_EQ(controller->object({3, 0}), nullptr);
    EXPECT_EQ(controller->indexPath(messages["d4b"]), (IndexPath{2, 1}));
    EXPECT_FALSE(controller->indexPath(nullptr).has_value());
}

// Each case starts from the five messages of SetUp. The expected calls fix the order as well:
// section changes come before row changes, between one "will" and one "did". Deletes use old
// positions and inserts new ones, so a day that appears between two others shifts only the paths
// after it.
TEST_F(FetchedResultsControllerTest, ReportsEachKindOfChangeAsATableExpects) {
    // An empty calls list means the delegate is not called at all, not even with "will" and "did".
    // The layout is the controller's state after the batch.
    struct Case {
        const char* what;
        std::function<void(FetchedResultsControllerTest&)> change;
        std::vector<std::string> calls;
        std::vector<std::string> layout;
    };
    const Case cases[] = {
        {"insert into a new day at the end",
         [](auto& t) { t.add("d5a", 5 * kDay + 1); },
         {"will", "section+ 3 5", "insert d5a [3, 0]", "did"},
         {"0: d0a d0b", "2: d2a", "4: d4a d4b", "5: d5a"}},
        {"insert into a new day between two",
         [](auto& t) { t.add("d3a", 3 * kDay + 1); },
         {"will", "section+ 2 3", "insert d3a [2, 0]", "did"},
         {"0: d0a d0b", "2: d2a", "3: d3a", "4: d4a d4b"}},
        {"insert into an existing day",
         [](auto& t) { t.add("d0m", 0 * kDay + 150); },
         {"will", "insert d0m [0, 1]", "did"},
         {"0: d0a d0m d0b", "2: d2a", "4: d4a d4b"}},
        {"delete the last row of a day",
         [](auto& t) { t.context->deleteObject(t.messages["d2a"]); },
         {"will", "section- 1 2", "delete d2a [1, 0]", "did"},
         {"0: d0a d0b", "4: d4a d4b"}},
        {"delete one row of several",
         [](auto& t) { t.context->deleteObject(t.messages["d4a"]); },
         {"will", "delete d4a [2, 0]", "did"},
         {"0: d0a d0b", "2: d2a", "4: d4b"}},
        {"move across days",
         [](auto& t) { t.messages["d0a"]->setDate("timestamp", 4 * kDay + 150); },
         {"will", "move d0a [0, 0] [2, 1]", "did"},
         {"0: d0b", "2: d2a", "4: d4a d0a d4b"}},
        {"move that empties a day into a new one",
         [](auto& t) { t.messages["d2a"]->setDate("timestamp", 6 * kDay); },
         {"will", "section- 1 2", "section+ 2 6", "move d2a [1, 0] [2, 0]", "did"},
         {"0: d0a d0b", "4: d4a d4b", "6: d2a"}},
        {"update in place",
         [](auto& t) { t.messages["d4b"]->setString("content", "edited"); },
         {"will", "update d4b [2, 1] [2, 1]", "did"},
         {"0: d0a d0b", "2: d2a", "4: d4a d4b"}},
        {"sort key changes without changing the place",
         [](auto& t) { t.messages["d0a"]->setDate("timestamp", 0 * kDay + 120); },
         {"will", "update d0a [0, 0] [0, 0]", "did"},
         {"0: d0a d0b", "2: d2a", "4: d4a d4b"}},
        {"reorder within a day",
         [](auto& t) { t.messages["d0a"]->setDate("timestamp", 0 * kDay + 300); },
         {"will", "move d0a [0, 0] [0, 1]", "did"},
         {"0: d0b d0a", "2: d2a", "4: d4a d4b"}},
        {"two neighbours swap places together",
         [](auto& t) {
             // Offsets 100 and 200 become 160 and 150, so the two rows trade places. One move is
             // enough: taking d4a out and putting it back at row 1 leaves d4b at row 0, so d4b is
             // only an update whose two paths differ.
             t.messages["d4a"]->setDate("timestamp", 4 * kDay + 160);
             t.messages["d4b"]->setDate("timestamp", 4 * kDay + 150);
         },
         {"will", "move d4a [2, 0] [2, 1]", "update d4b [2, 1] [2, 0]", "did"},
         {"0: d0a d0b", "2: d2a", "4: d4b d4a"}},
        {"a message of another conversation",
         [](auto& t) { t.add("other", 1 * kDay, t.hidden); },
         {},
         {"0: d0a d0b", "2: d2a", "4: d4a d4b"}},
        {"a message that leaves the conversations shown",
         [](auto& t) { t.messages["d0b"]->setToOne("ownerConversation", t.hidden); },
         {"will", "delete d0b [0, 1]", "did"},
         {"0: d0a", "2: d2a", "4: d4a d4b"}},
        {"a mixed batch",
         [](auto& t) {
             // Day 0 loses both rows while day 1 appears, so the batch deletes section 0 of the
             // old numbering and inserts section 0 of the new one.
             t.context->deleteObject(t.messages["d0a"]);
             t.context->deleteObject(t.messages["d0b"]);
             // A time of exactly 1 * kDay already belongs to day 1.
             t.add("d1a", 1 * kDay);
             // Offset 50 puts d4b ahead of d2a at 100. That is why the update of d2a goes from [1,
             // 0] to [1, 1] although its own time stays the same.
             t.messages["d4b"]->setDate("timestamp", 2 * kDay + 50);
             t.messages["d2a"]->setString("content", "edited");
         },
         {"will", "section- 0 0", "section+ 0 1", "delete d0a [0, 0]", "delete d0b [0, 1]", "insert d1a [0, 0]",
          "move d4b [2, 1] [1, 0]", "update d2a [1, 0] [1, 1]", "did"},
         {"1: d1a", "2: d4b d2a", "4: d4a"}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses the store the framework has set up. Later ones tear it down, remove
        // the database file and set up again, in that order, so no rows of the case before are
        // left and the recorder starts with an empty log.
        if (!first) {
            TearDown();
            StoreFile::destroy(databasePath());
            SetUp();
        }
        first = false;
        c.change(*this);
        // Has the changes reported now, without waiting for the next turn of the loop.
        context->processPendingChanges();
        EXPECT_EQ(recorder->log, c.calls);
        EXPECT_EQ(layout(), c.layout);
        recorder->expectInStep(*controller);
        // The two lookups must be inverses: the path found for a row's object leads back to that
        // object, also after the batch has shifted rows.
        for (const auto& section : controller->sections()) {
            for (std::size_t row = 0; row < section.numberOfObjects(); ++row) {
                auto path = controller->indexPath(section.object(row));
                ASSERT_TRUE(path.has_value());
                EXPECT_EQ(controller->object(*path), section.object(row));
            }
        }
        // The same results as a fresh fetch of the same request.
        auto fresh = FetchedResultsController::create(context, controller->fetchRequest(), std::string("day"));
        // The changes of the case are still unsaved, so this fetch has to merge them with the
        // stored rows to reach the list the first controller built step by step.
        ASSERT_FALSE(fresh->performFetch().has_value());
        EXPECT_EQ(fresh->fetchedObjects(), controller->fetchedObjects());
    }
}

TEST_F(FetchedResultsControllerTest, ChangesArriveOnTheNextTurnAndAfterSaves) {
    add("d4c", 4 * kDay + 300);
    // Making an object does not call the delegate by itself; the report comes when the loop runs
    // below.
    EXPECT_TRUE(recorder->log.empty());
    runUntilIdle();
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"will", "insert d4c [2, 2]", "did"}));
    recorder->log.clear();
    // The insert has been reported already, so storing it must not report it again.
    save();
    EXPECT_TRUE(recorder->log.empty()) << "a save reports nothing new";
    messages["d4c"]->setString("statusRaw", "read");
    // Here the edit has not been reported yet. The save does so itself, with no turn of the loop
    // in between.
    save();
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"will", "update d4c [2, 2] [2, 2]", "did"}));
    recorder->expectInStep(*controller);
}

TEST_F(FetchedResultsControllerTest, RefetchWithAnotherPredicateAndReset) {
    add("b1", 3 * kDay, hidden);
    save();
    // The request is edited in place, and the results take on the new predicate with the next
    // performFetch().
    controller->fetchRequest().predicate =
        key("ownerConversation.handlerId").in(std::vector<std::string>{"h-a", "h-b"});
    ASSERT_FALSE(controller->performFetch().has_value());
    EXPECT_EQ(layout(), (std::vector<std::string>{"0: d0a d0b", "2: d2a", "3: b1", "4: d4a d4b"}));
    // The old copy was taken before the refetch. It is renewed so that the replay starts from rows
    // that include b1.
    recorder->start(*controller);
    recorder->log.clear();

    // The delegate hears of the reset during the call itself: the log is read with no processing
    // step in between.
    context->reset();
    EXPECT_TRUE(controller->sections().empty());
    EXPECT_EQ(recorder->log.front(), "will");
    EXPECT_EQ(recorder->log.back(), "did");
    // Six is the five messages of SetUp plus b1. Lines for sections begin with "section- " and are
    // not counted.
    EXPECT_EQ(std::count_if(recorder->log.begin(), recorder->log.end(),
                            [](const std::string& line) { return line.rfind("delete ", 0) == 0; }),
              6);
    recorder->expectInStep(*controller);

    // The controller follows the reset context from here on.
    recorder->log.clear();
    // The handles in shown and hidden date from before the reset, so a conversation is fetched
    // anew. Which of the two comes first does not matter, as the predicate now admits both.
    auto conversation = fetch(FetchRequest("Conversation")).at(0);
    auto message = makeMessage(conversation, "after", 8 * kDay);
    context->processPendingChanges();
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"will", "section+ 0 8", "insert after [0, 0]", "did"}));
}

TEST_F(FetchedResultsControllerTest, WithoutDelegateTheResultsStillFollow) {
    // With nobody to call, the controller must still apply the insert and the delete to its own
    // sections.
    controller->delegate.reset();
    add("d2b", 2 * kDay + 200);
    context->deleteObject(messages["d0a"]);
    context->processPendingChanges();
    EXPECT_EQ(layout(), (std::vector<std::string>{"0: d0b", "2: d2a d2b", "4: d4a d4b"}));
}

TEST_F(FetchedResultsControllerTest, BatchedFetchReadsRowsWhenTheyAreAskedFor) {
    // Lets go of the fixture's controller and handles and resets the context, so that
    // registeredCount() starts from zero and shows only what this test reads.
    controller.reset();
    messages.clear();
    shown.reset();
    hidden.reset();
    context->reset();
    FetchRequest request("Message");
    request.predicate = key("ownerConversation.handlerId").in(std::vector<std::string>{"h-a"});
    request.sortDescriptors = {{"timestamp", true}};
    // Small enough that reading one batch is clearly different from reading all five rows.
    request.fetchBatchSize = 2;
    auto batched = FetchedResultsController::create(context, request, std::string("day"));
    ASSERT_FALSE(batched->performFetch().has_value());
    // Sections and counts come from the rows' keys and times: no object is made.
    ASSERT_EQ(batched->sections().size(), 3u);
    EXPECT_EQ(batched->sections()[2].name(), "4");
    EXPECT_EQ(batched->sections()[2].numberOfObjects(), 2u);
    EXPECT_EQ(context->registeredCount(), 0u);

    // The second row of the last day is read with the first, its batch.
    auto d4b = batched->object({2, 1});
    ASSERT_TRUE(d4b);
    EXPECT_EQ(d4b->string("uid"), "d4b");
    EXPECT_EQ(context->registeredCount(), 2u);
    // The fetch has no sort order and relies on messages coming back as they were added, which
    // makes d4a the fourth. Both ways must give the same pointer.
    EXPECT_EQ(batched->object({2, 0}), fetch(FetchRequest("Message")).at(3)) << "one live object per row";

    // A change to a row not read yet reaches it at its place.
    FetchRequest first("Message");
    // The object is obtained past the controller, which has to recognise it as one of its rows
    // when it changes.
    first.predicate = key("uid") == std::string("d0b");
    auto d0b = fetch(first).at(0);
    // Only the calls: a table that applied them would have read every row first.
    struct CallLog : TableRecorder {
        // Skips the replay, since start() was never called and rows is empty.
        void controllerDidChangeContent(FetchedResultsController&) override { log.push_back("did"); }
    };
    auto table = std::make_shared<CallLog>();
    batched->delegate = table;
    // Offset 50 comes before the 100 of d0a, so d0b moves from row 1 to row 0.
    d0b->setDouble("timestamp", 0 * kDay + 50);
    context->processPendingChanges();
    EXPECT_EQ(table->log, (std::vector<std::string>{"will", "move d0b [0, 1] [0, 0]", "did"}));
    EXPECT_EQ(batched->object({0, 0}), d0b);
    EXPECT_EQ(batched->object({0, 1})->string("uid"), "d0a");
}

// A batched controller knows its rows by key: the objects of the rows inserted while it
// lives are let go once nobody else holds them, and read again when asked for.
TEST_F(FetchedResultsControllerTest, ABatchedControllerDoesNotHoldTheObjectsOfItsRows) {
    // The table's rows would hold what they show: none here.
    controller->delegate.reset();
    recorder.reset();
    constexpr int kMessages = 2500;
    for (int i = 0; i < kMessages; ++i) {
        // The times run from 6 * kDay to 2499 seconds later, all within one day. The messages
        // therefore share the last section, and row i holds "s" followed by i.
        makeMessage(shown, "s" + std::to_string(i), 6 * kDay + i);
        save();
        runUntilIdle();
    }
    // Less than half of the inserted messages may still be registered. A controller that held its
    // rows' objects would keep all 2500.
    EXPECT_LT(context->registeredCount(), 1200u);
    const auto& last = controller->sections().back();
    ASSERT_EQ(last.numberOfObjects(), static_cast<std::size_t>(kMessages));
    // The first, a middle and the last row, each read by its key if its object has gone.
    for (const int row : {0, 1234, kMessages - 1}) {
        auto object = controller->object({static_cast<int>(controller->sections().size()) - 1, row});
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->string("uid"), "s" + std::to_string(row));
    }
    // A row read again still follows its changes.
    auto moved = controller->object({static_cast<int>(controller->sections().size()) - 1, 5});
    // The newest message lies at second 2499, so second 2501 sends s5 to the last row. Everything
    // after it slides up by one, which brings s6 to row 5.
    ASSERT_TRUE(moved->setDouble("timestamp", 6 * kDay + kMessages + 1));
    save();
    runUntilIdle();
    EXPECT_EQ(controller->object({static_cast<int>(controller->sections().size()) - 1, kMessages - 1}), moved);
    EXPECT_EQ(controller->object({static_cast<int>(controller->sections().size()) - 1, 5})->string("uid"), "s6");
}

TEST_F(FetchedResultsControllerTest, UnsavedChangesAreFetchedWithABatchSizeToo) {
    // Neither change is saved or processed before the fetch, so the stored rows alone would lack
    // "unsaved" and still show d4a.
    add("unsaved", 2 * kDay + 300);
    context->deleteObject(messages["d4a"]);
    ASSERT_FALSE(controller->performFetch().has_value());
    EXPECT_EQ(layout(), (std::vector<std::string>{"0: d0a d0b", "2: d2a unsaved", "4: d4b"}));
}

TEST_F(FetchedResultsControllerTest, WithoutSectionKeyThereIsOneSection) {
    // With no section key given, hasSections() stays false, but a fetch still yields one section,
    // with an empty name. Before the fetch there is none.
    auto flat = FetchedResultsController::create(context, controller->fetchRequest());
    EXPECT_FALSE(flat->hasSections());
    EXPECT_TRUE(flat->sections().empty());
    ASSERT_FALSE(flat->performFetch().has_value());
    ASSERT_EQ(flat->sections().size(), 1u);
    EXPECT_EQ(flat->sections()[0].name(), "");
    EXPECT_EQ(flat->sections()[0].numberOfObjects(), 5u);
    for (const auto& uid : {"d0a", "d0b", "d2a", "d4a", "d4b"}) context->deleteObject(messages[uid]);
    context->processPendingChanges();
    // The single section outlives its last row, whereas a day's section is deleted with it.
    ASSERT_EQ(flat->sections().size(), 1u);
    EXPECT_EQ(flat->sections()[0].numberOfObjects(), 0u);
}

}  // namespace
