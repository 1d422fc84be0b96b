/*
 * Checks how a table view accepts or refuses reported row and section changes, and what it does
 * with cells, callbacks and heights afterwards. The tests change a data source first and then
 * report the change; the table compares its remembered counts with the new ones and throws on a
 * mismatch. A list of cases covers consistent and inconsistent batches, and later tests look at
 * cell reuse, the time of the completion call and the number of height questions. Deletions,
 * reloads and move sources use positions from before the batch, insertions and move targets those
 * after it.
 */
#include "UiTestSupport.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/lists/TableView.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace platform::ui;
using ::testing::HasSubstr;

namespace {

// Rows are strings so tests can see which row a cell shows.
class ListSource : public TableViewDataSource, public TableViewDelegate {
public:
    // The table reads this through the callbacks whenever it asks, so a change here is visible to
    // it at once, while its own remembered counts change later.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> displayed;
    std::vector<std::string> ended;

    int numberOfSections(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRows(TableView&, int s) override { return static_cast<int>(sections[static_cast<std::size_t>(s)].size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("cell", p);
        // The text is written when the table asks for the cell. A cell that is kept through a
        // batch without being asked for again still shows its old text, which lets the tests
        // detect stale cells.
        cell->textLabel()->setText(sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath&) override { return 40.0; }
    void willDisplayCell(TableView&, TableViewCell& cell, const IndexPath&) override {
        displayed.push_back(cell.textLabel()->text().value_or(""));
    }
    void didEndDisplayingCell(TableView&, TableViewCell& cell, const IndexPath&) override {
        ended.push_back(cell.textLabel()->text().value_or(""));
    }
};

class TableViewBatchTest : public orvanta::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        rebuild();
    }

    // Cases alter the model and may leave the table after a throw, so each one starts from new
    // objects. Loading and layout here give the table its counts of 3 and 2 and its first cells.
    // Five rows of 40 points take 200 of the 400 available, so the whole model is on screen.
    void rebuild() {
        source = std::make_shared<ListSource>();
        source->sections = {{"a0", "a1", "a2"}, {"b0", "b1"}};
        table = TableView::make({0, 0, 320, 400});
        table->registerCell("cell", [](const std::string& id) { return TableViewCell::make(TableViewCellStyle::standard, id); });
        table->dataSource = source;
        table->setDelegate(source);
        table->reloadData();
        table->layoutIfNeeded();
    }

    // Can stand for the whole table only because the few rows of these tests all fit on the
    // screen.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (const auto& cell : table->visibleCells()) out.push_back(cell->textLabel()->text().value_or(""));
        return out;
    }

    std::shared_ptr<ListSource> source;
    std::shared_ptr<TableView> table;
};

struct BatchCase {
    const char* name;
    // Changes the model, then tells the table (inside one batch).
    std::function<void(ListSource&, TableView&)> batch;
    // Matched as a part of the exception text, so a case may give a whole message or just its
    // telling piece.
    const char* error;  // nullptr: the batch is consistent
};

TEST_F(TableViewBatchTest, BatchesAreCheckedLikeThePlatformChecksThem) {
    using S = std::vector<std::vector<std::string>>;
    const BatchCase cases[] = {
        {"insert one row", [](ListSource& m, TableView& t) {
             m.sections[0].insert(m.sections[0].begin() + 1, "new");
             t.insertRows({{0, 1}});
         }, nullptr},
        {"delete and insert in two sections", [](ListSource& m, TableView& t) {
             m.sections[0].erase(m.sections[0].begin());
             m.sections[1].push_back("b2");
             // The deletion names the old row 0 of section 0 and the insertion the new row 2 of
             // section 1. The counts add up section by section: 3 - 1 = 2 and 2 + 1 = 3.
             t.deleteRows({{0, 0}});
             t.insertRows({{1, 2}});
         }, nullptr},
        {"move between sections", [](ListSource& m, TableView& t) {
             m.sections[0].erase(m.sections[0].begin() + 2);
             m.sections[1].insert(m.sections[1].begin(), "a2");
             // The source is an old position and the target a new one. The move counts as one row
             // out of section 0 and one into section 1, with no insertion or deletion needed.
             t.moveRow({0, 2}, {1, 0});
         }, nullptr},
        {"reload keeps the count", [](ListSource& m, TableView& t) {
             m.sections[1][1] = "B1";
             t.reloadRows({{1, 1}});
         }, nullptr},
        {"insert a section", [](ListSource& m, TableView& t) {
             m.sections.insert(m.sections.begin(), std::vector<std::string>{"z0"});
             t.insertSections({0});
         }, nullptr},
        {"delete a section with its rows", [](ListSource& m, TableView& t) {
             m.sections.erase(m.sections.begin());
             t.deleteSections({0});
             // The row lies in the section deleted by the line above, in old numbering. It must be
             // absorbed by that deletion and not be charged to the section that takes index 0
             // afterwards.
             t.deleteRows({{0, 1}});
         }, nullptr},
        {"model changed, nothing told", [](ListSource& m, TableView&) { m.sections[0].push_back("x"); },
         "Invalid update: invalid number of rows in section 0. The number of rows contained in an existing section "
         "after the update (4) must be equal to the number of rows contained in that section before the update (3), "
         "plus or minus the number of rows inserted or deleted from that section (0 inserted, 0 deleted) and plus or "
         "minus the number of rows moved into or out of that section (0 moved in, 0 moved out)."},
        {"insert told twice for one row", [](ListSource& m, TableView& t) {
             m.sections[1].push_back("b2");
             // Two insertions are reported for one new row: 2 + 2 = 4, but the model holds 3.
             t.insertRows({{1, 2}, {1, 1}});
         }, "invalid number of rows in section 1"},
        {"section inserted without a new section", [](ListSource&, TableView& t) { t.insertSections({2}); },
         "Invalid update: invalid number of sections. The number of sections contained in the table view after the "
         "update (2) must be equal to the number of sections contained in the table view before the update (2), plus "
         "or minus the number of sections inserted or deleted (1 inserted, 0 deleted)."},
        {"delete beyond the old rows", [](ListSource& m, TableView& t) {
             m.sections[1].pop_back();
             // The counts agree here, 2 - 1 = 1, so a check of totals alone would pass. Old
             // section 1 has rows 0 and 1, and the position itself has to be checked.
             t.deleteRows({{1, 2}});
         }, "attempt to delete row 2 from section 1 which only contains 2 rows before the update"},
        {"insert beyond the new rows", [](ListSource& m, TableView& t) {
             m.sections[1].push_back("b2");
             // Again the total is right, 2 + 1 = 3, but the new section ends at row 2.
             t.insertRows({{1, 5}});
         }, "attempt to insert row 5 into section 1, but there are only 3 rows in section 1 after the update"},
        {"delete and reload one row", [](ListSource& m, TableView& t) {
             m.sections[0].erase(m.sections[0].begin());
             t.deleteRows({{0, 0}});
             // Both calls name the old row 0. The counts agree, 3 - 1 = 2, so the conflict between
             // the two calls is what raises the error.
             t.reloadRows({{0, 0}});
         }, "attempt to delete and reload the same index path"},
        {"move to a row that does not exist", [](ListSource&, TableView& t) { t.moveRow({0, 0}, {0, 7}); },
         "to index path ({length = 2, path = 0 - 7}) that does not exist"},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        // A copy is needed because the case changes the model in place, and the failing branch
        // compares the table with the state before it.
        const S before = source->sections;
        auto run = [&] {
            table->beginUpdates();
            c.batch(*source, *table);
            // Changes are gathered from beginUpdates on. The model is already in its final state
            // when the batch closes, so the new counts can be read then.
            table->endUpdates();
        };
        if (!c.error) {
            EXPECT_NO_THROW(run());
            // The table now agrees with the model, row for row.
            ASSERT_EQ(table->numberOfSections(), static_cast<int>(source->sections.size()));
            std::vector<std::string> expected;
            for (const auto& s : source->sections) expected.insert(expected.end(), s.begin(), s.end());
            // Comparing the texts catches a row that has the right count but shows the wrong cell.
            EXPECT_EQ(visibleTexts(), expected);
        } else {
            try {
                run();
                ADD_FAILURE() << "no exception";
            } catch (const InternalInconsistencyException& e) {
                EXPECT_THAT(e.what(), HasSubstr(c.error));
            }
            // The table keeps what it had.
            EXPECT_EQ(table->numberOfRows(0), static_cast<int>(before[0].size()));
        }
    }
}

TEST_F(TableViewBatchTest, UpdatesOutsideABatchAreCheckedOneByOne) {
    source->sections[0].push_back("a3");
    // The model has 4 rows, and deleting one of the remembered 3 would leave 2. The refused call
    // must leave the table at 3, or the insertion that follows would not add up to 4.
    EXPECT_THROW(table->deleteRows({{0, 0}}), InternalInconsistencyException);
    // Told properly, the same change goes through.
    table->insertRows({{0, 3}});
    EXPECT_EQ(table->numberOfRows(0), 4);
}

TEST_F(TableViewBatchTest, ATableThatNeverReadItsCountsReadsThemWhenTheBatchBegins) {
    // No reloadData here, so the table has no remembered counts. It first counts 4 rows in section
    // 0, and an insertion on top would make 5.
    auto fresh = TableView::make({0, 0, 320, 400});
    fresh->registerCell("cell", [](const std::string& id) { return TableViewCell::make(TableViewCellStyle::standard, id); });
    fresh->dataSource = source;
    source->sections[0].push_back("late");
    // The model already holds the row when the table first counts: telling it about the
    // insertion is one too many, as on the platform.
    EXPECT_THROW(fresh->insertRows({{0, 3}}), InternalInconsistencyException);
}

TEST_F(TableViewBatchTest, ABatchKeepsCellsOfRowsThatStayAndReplacesReloadedOnes) {
    // The cells are held by pointer so that the test can later tell a kept cell from a new one
    // with the same text.
    auto a1 = table->cellForRow({0, 1});
    auto b0 = table->cellForRow({1, 0});
    ASSERT_TRUE(a1 && b0);
    // Drops the entries of the first layout, so the list compared below holds what the batch
    // caused.
    source->displayed.clear();
    table->performBatchUpdates([&] {
        source->sections[0].erase(source->sections[0].begin());
        source->sections[1][0] = "B0";
        table->deleteRows({{0, 0}});
        // Both positions use the old numbering. Section 1 is untouched by the deletion in section
        // 0, so its row 0 is the same before and after.
        table->reloadRows({{1, 0}});
    });
    EXPECT_EQ(table->cellForRow({0, 0}), a1);  // moved up with its row
    EXPECT_NE(table->cellForRow({1, 0}), nullptr);
    EXPECT_EQ(table->cellForRow({1, 0})->textLabel()->text(), "B0");
    EXPECT_THAT(source->ended, ::testing::IsSupersetOf({"a0", "b0"}));
    // The reloaded row is displayed anew, while rows that merely move up are not announced a
    // second time.
    EXPECT_EQ(source->displayed, (std::vector<std::string>{"B0"}));
}

TEST_F(TableViewBatchTest, BatchCompletionRunsAfterTheRowAnimation) {
    // Adding 1 for a finished animation and 100 for an interrupted one makes the sum show both the
    // number of calls and their argument. Just one call with true gives 1.
    int finished = 0;
    table->performBatchUpdates(
        [&] {
            source->sections[0].push_back("a3");
            table->insertRows({{0, 3}}, TableViewRowAnimation::fade);
        },
        [&](bool done) { finished += done ? 1 : 100; });
    runUntilIdle();
    // Handling the pending work isn't enough; the completion waits until the clock has moved by
    // the animation time.
    EXPECT_EQ(finished, 0);
    advance(TableView::rowAnimationDuration);
    EXPECT_EQ(finished, 1);
}

}  // namespace

namespace {

// Rows of heights that differ by section and row; counts what the table asks for.
class CountingSource : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<int> rows;
    // Keeps repeated questions too, so its size measures the work done and not just which rows
    // were touched.
    std::vector<IndexPath> asked;
    int headersAsked = 0;

    // Gives 30 to 70 points in steps of 10. Section 49, row 99 gives (343 + 99) % 5 = 2, so 50
    // points. Neighbouring rows differ, so a height stored for the wrong row shows up in the sums.
    static double heightOf(const IndexPath& p) { return 30.0 + (p.section * 7 + p.row) % 5 * 10.0; }

    int numberOfSections(TableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRows(TableView&, int s) override { return rows[static_cast<std::size_t>(s)]; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        return table.dequeueReusableCell("cell", p);
    }
    std::optional<double> heightForRow(TableView&, const IndexPath& p) override {
        asked.push_back(p);
        return heightOf(p);
    }
    std::optional<double> heightForHeader(TableView&, int) override {
        ++headersAsked;
        return 20.0;
    }
};

}  // namespace

TEST_F(TableViewBatchTest, ABatchAsksForTheHeightsOfChangedAndVisibleRowsOnly) {
    auto counting = std::make_shared<CountingSource>();
    // Fifty sections of a hundred rows make 5000, enough for a full pass over the heights to stand
    // out clearly from a partial one.
    counting->rows.assign(50, 100);
    auto big = TableView::make({0, 0, 320, 400});
    big->registerCell("cell", [](const std::string& id) { return TableViewCell::make(TableViewCellStyle::standard, id); });
    big->dataSource = counting;
    big->setDelegate(counting);
    big->reloadData();
    big->layoutIfNeeded();
    // From the bottom, the row reloaded in section 0 is far off screen, so its height question
    // can't be put down to ordinary layout.
    big->scrollToRow({49, 99}, TableViewScrollPosition::bottom, false);
    big->layoutIfNeeded();

    // A row at the end of the last section and one in the middle of the first, as messages
    // arrive and one changes.
    counting->asked.clear();
    // The first load asks for everything. Both counters start again here so that they measure the
    // two updates and the layout after them.
    counting->headersAsked = 0;
    counting->rows[49] = 101;
    big->insertRows({{49, 100}}, TableViewRowAnimation::none);
    big->reloadRows({{0, 50}}, TableViewRowAnimation::none);
    big->layoutIfNeeded();
    const auto visible = big->indexPathsForVisibleRows();
    for (const IndexPath& p : counting->asked) {
        const bool changed = p == IndexPath{49, 100} || p == IndexPath{0, 50};
        const bool onScreen = std::find(visible.begin(), visible.end(), p) != visible.end();
        EXPECT_TRUE(changed || onScreen) << p.section << "/" << p.row;
    }
    // A few questions per row on screen (layout asks too), none for the thousands off it.
    EXPECT_LT(counting->asked.size(), 10 * visible.size());
    EXPECT_EQ(counting->headersAsked, 0);

    // Every row sits where heights summed from scratch put it.
    double y = 0;
    for (int s = 0; s < 50; ++s) {
        y += 20.0;
        for (int r = 0; r < counting->rows[static_cast<std::size_t>(s)]; ++r) {
            const Rect rect = big->rectForRow({s, r});
            ASSERT_DOUBLE_EQ(rect.minY(), y) << s << "/" << r;
            ASSERT_DOUBLE_EQ(rect.height(), CountingSource::heightOf({s, r})) << s << "/" << r;
            y += rect.height();
        }
    }
    EXPECT_DOUBLE_EQ(big->contentSize().height, y);

    // An empty batch is how a screen says that heights changed: every row is asked again.
    counting->asked.clear();
    big->beginUpdates();
    big->endUpdates();
    big->layoutIfNeeded();
    // 50 * 100 rows plus the inserted one make 5001. It is a lower bound because layout may ask
    // again for rows on screen.
    EXPECT_GE(counting->asked.size(), 5001u);
}
