/*
 * Compares the places a table gives its rows and headers with sums worked out from scratch, while
 * measured heights gradually replace estimates. The first test drives the running-sum structure
 * with pseudo-random changes beside a plain vector. The others use a model whose real heights
 * follow from ids, so that an id carried to a new place brings its expected height along. A batch
 * changes the model, reports the change, and is then checked for scroll offset, cell content and,
 * after scrolling over everything, exact layout.
 */
#include "UiTestSupport.h"

#include "platform/ui/lists/HeightSums.h"
#include "platform/ui/lists/TableView.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace platform::ui;

// Named: the test programs are built in batches of files.
namespace table_geometry {

// ---- the running sums against plain sums --------------------------------------------------

TEST(HeightSumsTest, SumsAndLookupsFollowEveryKindOfChange) {
    HeightSums sums;
    std::vector<double> plain;
    // The fixed start value gives the same sequence of changes on each run, so a failing step can
    // be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The lowest bits of
        // such a generator repeat quickly, so they are shifted out before the remainder is taken.
        // The bound must not be zero.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // A failed ASSERT leaves this lambda but not the test, so later steps still run and may report
    // further failures. The step number in the message shows where the two first parted.
    auto check = [&](int step) {
        ASSERT_EQ(sums.size(), plain.size()) << step;
        double y = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(sums.before(i), y) << step << " at " << i;
            ASSERT_EQ(sums.at(i), plain[i]) << step << " at " << i;
            // An offset inside the span of i (or at its start) is held by the first row that
            // ends below it.
            if (plain[i] > 0) {
                // The midpoint keeps clear of both edges: a row of 7.5 starting at 20 is asked
                // about at 23.75. Rows of height 0 are skipped, since they hold no offset.
                ASSERT_EQ(sums.indexAt(y + plain[i] / 2), i) << step << " at " << i;
            }
            y += plain[i];
        }
        ASSERT_EQ(sums.total(), y) << step;
        // An offset at the very end belongs to no row and gives the size as index. For an empty
        // list that is 0, the same answer as for the negative offset below.
        ASSERT_EQ(sums.indexAt(y), plain.size()) << step;
        ASSERT_EQ(sums.indexAt(-5), 0u) << step;
    };
    for (int step = 0; step < 600; ++step) {
        // Heights in halves, so that any order of adding gives the same sums.
        const double h = static_cast<double>(next(120)) / 2.0;
        // Half of the draws add a height and three in ten remove one, so the list tends to grow.
        // An empty list is always sent to the first branch, which keeps the later branches from
        // drawing with a bound of 0 or popping nothing.
        const auto op = next(10);
        if (op < 3 || plain.empty()) {
            sums.pushBack(h);
            plain.push_back(h);
        } else if (op < 5) {
            // The extra one lets the position equal the size, so insertion at the very end is
            // covered too.
            const auto i = next(static_cast<std::uint32_t>(plain.size()) + 1);
            sums.insert(i, h);
            plain.insert(plain.begin() + i, h);
        } else if (op < 7) {
            const auto i = next(static_cast<std::uint32_t>(plain.size()));
            sums.erase(i);
            plain.erase(plain.begin() + i);
        } else if (op < 8) {
            sums.popBack();
            plain.pop_back();
        } else {
            const auto i = next(static_cast<std::uint32_t>(plain.size()));
            sums.set(i, h);
            plain[i] = h;
        }
        // Changes pile up between some of the questions, as in one batch.
        if (step % 3 == 0) check(step);
    }
    // The last check inside the loop is at step 597, so the changes of steps 598 and 599 are
    // covered here. Negative numbers only label the checks outside the loop.
    check(-1);
    sums.assign({});
    plain.clear();
    check(-2);
}

// ---- a table of self-sizing rows through batches --------------------------------------------

// A row's real height follows its id; the table knows it only once the cell has been measured.
double realHeight(int id) { return 20.0 + (id * 37 % 7) * 8.5; }
// Gives 12, 16 or 20 points. Like the row heights, these are multiples of one half, so sums of
// them are exact and can be compared with plain equality.
double headerHeight(int sectionId) { return 12.0 + (sectionId % 3) * 4.0; }
// No real height equals its estimate: rows measure 20, 28.5, 37, 45.5, 54, 62.5 or 71, headers 12,
// 16 or 20. A test can therefore tell from the number alone whether something has been measured.
constexpr double kEstimate = 50.0;
constexpr double kHeaderEstimate = 30.0;

class SizedCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    int id = -1;
    // The height depends on the id alone, so the id has to be set before the table measures the
    // cell.
    Size sizeThatFits(const Size& size) const override { return {size.width, realHeight(id)}; }
};

class Model : public TableViewDataSource, public TableViewDelegate {
public:
    // Runs parallel to rows: a batch that inserts, deletes or moves a section must change both in
    // the same way. The id keeps the header height attached to its section when the index changes.
    std::vector<int> sectionIds;
    std::vector<std::vector<int>> rows;
    bool estimateHeaders = false;
    std::set<int> headersAsked;

    int numberOfSections(TableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRows(TableView&, int s) override { return static_cast<int>(rows[static_cast<std::size_t>(s)].size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        // The cast relies on the factory registered in rebuild, which makes cells of this type.
        // The model gives no row heights, so the table has to measure the cell.
        auto cell = std::dynamic_pointer_cast<SizedCell>(table.dequeueReusableCell("sized", p));
        cell->id = idAt(p);
        return cell;
    }
    std::optional<double> heightForHeader(TableView&, int s) override {
        // Records section positions, not ids, as a set, since the question is which headers were
        // asked about and not how often.
        headersAsked.insert(s);
        return headerHeight(sectionIds[static_cast<std::size_t>(s)]);
    }
    std::optional<double> estimatedHeightForHeader(TableView&, int) override {
        // No value means no estimate, and the table then needs the real header height from the
        // start.
        if (!estimateHeaders) return std::nullopt;
        return kHeaderEstimate;
    }
    int idAt(const IndexPath& p) const {
        return rows[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
    }
};

class TableViewGeometryTest : public orvanta::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        rebuild();
    }

    // Six sections of twelve rows, laid out at the top.
    void rebuild(bool estimateHeaders = false) {
        model = std::make_shared<Model>();
        model->estimateHeaders = estimateHeaders;
        int id = 0;
        for (int s = 0; s < 6; ++s) {
            model->sectionIds.push_back(s);
            model->rows.emplace_back();
            for (int r = 0; r < 12; ++r) model->rows.back().push_back(id++);
        }
        // Rows take ids 0 to 71, so 72 is the next free one. Batches draw from this counter, and a
        // new row can't be mistaken for an old one.
        nextId = id;
        table = TableView::make({0, 0, 320, 400});
        table->registerCell("sized", [](const std::string& identifier) {
            return std::make_shared<SizedCell>(TableViewCellStyle::standard, identifier);
        });
        // Set before the first load so that rows not yet laid out have this height from the
        // beginning.
        table->estimatedRowHeight = kEstimate;
        table->dataSource = model;
        table->setDelegate(model);
        table->reloadData();
        table->layoutIfNeeded();
    }

    void scrollTo(double y) {
        table->setContentOffset({0, y});
        // Layout is forced here because measuring happens when rows are laid out, and the callers
        // read heights right after.
        table->layoutIfNeeded();
    }

    // Every visible cell shows the row the model has at its place.
    void expectCellsMatchTheModel(const char* name) {
        for (const IndexPath& p : table->indexPathsForVisibleRows()) {
            auto cell = std::dynamic_pointer_cast<SizedCell>(table->cellForRow(p));
            ASSERT_TRUE(cell) << name;
            EXPECT_EQ(cell->id, model->idAt(p)) << name << " at " << p.section << "/" << p.row;
        }
    }

    // Scrolls over everything so that every row is measured, then compares every place with
    // heights summed from scratch.
    void expectExactLayoutOnceAllIsMeasured(const char* name) {
        // Measuring changes the content height, and with it the places of rows still to come, so
        // the sweep is repeated. The end is read anew at each step, and steps of 200 on a screen
        // at least 400 high make neighbouring views overlap.
        for (int pass = 0; pass < 3; ++pass) {
            for (double y = 0; y < table->contentSize().height; y += 200) scrollTo(y);
        }
        double y = 0;
        for (std::size_t s = 0; s < model->rows.size(); ++s) {
            ASSERT_EQ(table->rectForHeader(static_cast<int>(s)).minY(), y) << name << " header " << s;
            y += headerHeight(model->sectionIds[s]);
            for (std::size_t r = 0; r < model->rows[s].size(); ++r) {
                const Rect rect = table->rectForRow({static_cast<int>(s), static_cast<int>(r)});
                // Starting places depend on all heights above, so one wrong or misplaced height
                // shows at the next row. The helper stops at the first mismatch to avoid a flood
                // of follow-on failures.
                ASSERT_EQ(rect.minY(), y) << name << " at " << s << "/" << r;
                ASSERT_EQ(rect.height(), realHeight(model->rows[s][r])) << name << " at " << s << "/" << r;
                y += rect.height();
            }
        }
        EXPECT_EQ(table->contentSize().height, y) << name;
    }

    std::shared_ptr<Model> model;
    std::shared_ptr<TableView> table;
    int nextId = 0;
};

TEST_F(TableViewGeometryTest, RealHeightsReplaceEstimatesAsRowsAreLaidOut) {
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(table->rectForRow(visible.front()).height(), realHeight(model->idAt(visible.front())));
    // Far below the screen: the estimate, until the row is laid out.
    EXPECT_EQ(table->rectForRow({5, 11}).height(), kEstimate);
    table->scrollToRow({5, 11}, TableViewScrollPosition::bottom, false);
    table->layoutIfNeeded();
    // Row 71 has a real height of 20 + 2 * 8.5 = 37, so this fails if the estimate of 50 is still
    // in place.
    EXPECT_EQ(table->rectForRow({5, 11}).height(), realHeight(model->idAt({5, 11})));
    // The last row ends the content once it is measured.
    EXPECT_EQ(table->rectForRow({5, 11}).maxY(), table->contentSize().height);
    expectExactLayoutOnceAllIsMeasured("no batch");
}

TEST_F(TableViewGeometryTest, HeadersOutOfViewKeepTheirEstimateUntilLaidOut) {
    rebuild(true);
    // Section 0 measures 12 + 529 = 541 points, more than the 400 on screen, so the header of
    // section 1 is out of view.
    EXPECT_EQ(model->headersAsked, (std::set<int>{0})) << "only the header in view is measured";
    EXPECT_EQ(table->rectForHeader(0).height(), headerHeight(0));
    EXPECT_EQ(table->rectForHeader(4).height(), kHeaderEstimate);
    // The last section comes into view: its header gets its real height and ends where its
    // first row starts.
    table->scrollToRow({5, 11}, TableViewScrollPosition::bottom, false);
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForHeader(5).height(), headerHeight(5));
    EXPECT_EQ(table->rectForHeader(5).maxY(), table->rectForRow({5, 0}).minY());
    EXPECT_EQ(table->rectForRow({5, 11}).maxY(), table->contentSize().height);
    expectExactLayoutOnceAllIsMeasured("estimated headers");
}

TEST_F(TableViewGeometryTest, ATallerTableKeepsItsMeasuredHeightsAndAWiderOneMeasuresAgain) {
    // Moves row 0 off screen. If it stayed visible, the layout after the width change would
    // measure it again at once and the return to the estimate could not be seen.
    scrollTo(1200);
    const double first = realHeight(model->idAt({0, 0}));
    ASSERT_EQ(table->rectForRow({0, 0}).height(), first);
    // Only the width changes what a row measures.
    table->setFrame({0, 0, 320, 500});
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}).height(), first);
    table->setFrame({0, 0, 360, 500});
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}).height(), kEstimate);
}

struct GeometryCase {
    const char* name;
    // Changes the model and tells the table, in one batch.
    std::function<void(Model&, TableView&, int&)> batch;
};

TEST_F(TableViewGeometryTest, BatchesKeepEveryRowInPlaceAcrossSections) {
    const std::vector<GeometryCase> cases = {
        {"rows inserted at the start, middle and end of sections",
         [](Model& m, TableView& t, int& id) {
             m.rows[0].insert(m.rows[0].begin(), id++);
             m.rows[2].insert(m.rows[2].begin() + 5, id++);
             // The model is changed in ascending order, so 7 already counts the row inserted at 5.
             // Both positions are final ones and can be reported as they stand.
             m.rows[2].insert(m.rows[2].begin() + 7, id++);
             m.rows[5].push_back(id++);
             t.insertRows({{0, 0}, {2, 5}, {2, 7}, {5, 12}});
         }},
        {"rows deleted across sections, one of them on screen",
         [](Model& m, TableView& t, int&) {
             m.rows[1].erase(m.rows[1].begin() + 11);
             m.rows[2].erase(m.rows[2].begin() + 3);
             m.rows[3].erase(m.rows[3].begin());
             t.deleteRows({{1, 11}, {2, 3}, {3, 0}});
         }},
        {"rows moved across sections and inside one",
         [](Model& m, TableView& t, int&) {
             const int a = m.rows[0][2];
             m.rows[0].erase(m.rows[0].begin() + 2);
             m.rows[4].insert(m.rows[4].begin() + 3, a);
             const int b = m.rows[2][9];
             m.rows[2].erase(m.rows[2].begin() + 9);
             m.rows[2].insert(m.rows[2].begin() + 1, b);
             t.moveRow({0, 2}, {4, 3});
             // The row is taken out before it is put back, so 1 is its place in the finished
             // section, while 9 is its place before the batch.
             t.moveRow({2, 9}, {2, 1});
         }},
        {"rows reloaded with new content, on screen and off it",
         [](Model& m, TableView& t, int& id) {
             m.rows[2][4] = id++;
             m.rows[5][0] = id++;
             // New ids usually mean new heights, so the table must forget what it measured for
             // these rows even though the counts stay the same.
             t.reloadRows({{2, 4}, {5, 0}});
         }},
        {"a section inserted and rows inserted into a kept one",
         [](Model& m, TableView& t, int& id) {
             m.sectionIds.insert(m.sectionIds.begin() + 2, 100);
             m.rows.insert(m.rows.begin() + 2, std::vector<int>{id++, id++, id++});
             // The new section at 2 pushes old section 3 to index 4, and the report below uses
             // that new index.
             m.rows[4].insert(m.rows[4].begin() + 2, id++);
             t.insertSections({2});
             t.insertRows({{4, 2}});
         }},
        {"a section deleted, a row deleted from another and one inserted after it",
         [](Model& m, TableView& t, int& id) {
             m.sectionIds.erase(m.sectionIds.begin() + 1);
             m.rows.erase(m.rows.begin() + 1);
             m.rows[2].erase(m.rows[2].begin() + 6);  // old section 3
             m.rows[3].push_back(id++);                 // old section 4
             t.deleteSections({1});
             // The same section number means two different sections here: the deletion refers to
             // old section 3, now at index 2, and the insertion to old section 4, now at index 3.
             t.deleteRows({{3, 6}});
             t.insertRows({{3, 12}});
         }},
        {"a section moved and another reloaded",
         [](Model& m, TableView& t, int& id) {
             const int sectionId = m.sectionIds[4];
             // Copied before the erase, which would otherwise destroy the rows to be moved.
             auto moved = m.rows[4];
             m.sectionIds.erase(m.sectionIds.begin() + 4);
             m.rows.erase(m.rows.begin() + 4);
             m.sectionIds.insert(m.sectionIds.begin() + 1, sectionId);
             m.rows.insert(m.rows.begin() + 1, moved);
             m.rows[3] = {id++, id++};  // old section 2
             t.moveSection(4, 1);
             // In old numbering. The move changes the order to 0, 4, 1, 2, 3, 5, so the same
             // section sits at index 3 in the model. It shrinks from 12 rows to 2 without row
             // deletions, which a section reload allows.
             t.reloadSections({2});
         }},
        {"deletes, inserts, a reload and a move in one section",
         [](Model& m, TableView& t, int& id) {
             // Old section 2 loses its row 1, gets new content in row 4, sends row 9 to the
             // front and gains rows at 7 and 12; the rows that stay fill the other places in
             // their old order.
             const std::vector<int> o = m.rows[2];
             const int reloaded = id++, first = id++, second = id++;
             // Twelve rows less one deleted plus two inserted make 13. The reloaded row stays at
             // 4, because the deleted row 1 moves it up by one and the row sent to the front moves
             // it down by one.
             m.rows[2] = {o[9], o[0], o[2], o[3], reloaded, o[5], o[6], first, o[7], o[8], o[10], o[11], second};
             t.deleteRows({{2, 1}});
             t.reloadRows({{2, 4}});
             t.moveRow({2, 9}, {2, 0});
             t.insertRows({{2, 7}, {2, 12}});
         }},
    };
    for (const bool estimateHeaders : {false, true}) {
        SCOPED_TRACE(estimateHeaders ? "headers estimated" : "headers measured");
        for (const auto& c : cases) {
            rebuild(estimateHeaders);
            // Rows at the top and in the middle have been measured; the others are estimates.
            scrollTo(900);
            // Read back from the table instead of assuming 900, since measuring during layout may
            // have adjusted it.
            const double offset = table->contentOffset().y;
            table->performBatchUpdates([&] { c.batch(*model, *table, nextId); });
            table->layoutIfNeeded();
            // Rows above the screen may have come, gone or changed height, yet the offset itself
            // has to stay put.
            EXPECT_EQ(table->contentOffset().y, offset) << c.name;
            // Checked before any scrolling, while the cells are those the batch left on screen.
            // The second check, after the sweep, covers cells that have been reused on the way
            // down.
            expectCellsMatchTheModel(c.name);
            expectExactLayoutOnceAllIsMeasured(c.name);
            expectCellsMatchTheModel(c.name);
        }
    }
}

}  // namespace table_geometry
