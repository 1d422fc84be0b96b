/*
 * Drives a table view through a model that acts as both its data source and its delegate, and
 * checks which cells it makes, how tall rows are, where it scrolls and how a tap selects. The
 * fixture builds a 320 by 480 table with one cell type registered. A test then sets heights or
 * estimates, fills the model, lays the table out where the result depends on it, and reads back
 * geometry, cells or the selections the model recorded.
 */
#include "UiTestSupport.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/text/TextMetrics.h"

#include <gmock/gmock.h>

using namespace platform::ui;

namespace {

// A message-like cell whose height follows its text.
class TextCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    int reuses = 0;
    void prepareForReuse() override { ++reuses; }
    // The text wraps at the width less 32 and gets 16 of height around it, so a 320 wide row wraps
    // at 288. The last argument, 0, sets no line limit.
    Size sizeThatFits(const Size& size) const override {
        const Size text = TextMetrics::measure(body, Font::preferredFont(TextStyle::body), size.width - 32, 0);
        return {size.width, text.height + 16};
    }
    std::string body;
};

// Holds the rows of a single list: the section is ignored when counting, and index paths are used
// by their row alone.
class Messages : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> rows;
    std::string identifier = "text";
    std::vector<IndexPath> selected;
    // Handed to the table as it is; empty means the delegate offers no estimate.
    std::optional<double> estimate;

    int numberOfRows(TableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        auto cell = std::dynamic_pointer_cast<TextCell>(table.dequeueReusableCell(identifier, p));
        // Reached when the identifier is not registered or the cell is of another type, so the
        // table gets a plain cell instead of null.
        if (!cell) return TableViewCell::make(TableViewCellStyle::standard, "CELL ID");
        // The index is unchecked, so the table must not ask for rows from before a change; fill()
        // reloads right after replacing them.
        cell->body = rows[static_cast<std::size_t>(p.row)];
        return cell;
    }
    std::optional<double> estimatedHeightForRow(TableView&, const IndexPath&) override { return estimate; }
    void didSelectRow(TableView&, const IndexPath& p) override { selected.push_back(p); }
};

class TableViewTest : public orvanta::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        model = std::make_shared<Messages>();
        table = TableView::make({0, 0, 320, 480});
        // The identifier must match the model's default one, or cellForRow falls back to plain
        // cells.
        table->registerCell("text", [](const std::string& id) {
            return std::make_shared<TextCell>(TableViewCellStyle::standard, id);
        });
        table->dataSource = model;
        table->setDelegate(model);
    }

    void fill(int count, const std::string& text = "short") {
        model->rows.assign(static_cast<std::size_t>(count), text);
        table->reloadData();
    }

    std::shared_ptr<Messages> model;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, UnknownIdentifierGivesNoCellAndKnownOnesAreReused) {
    EXPECT_EQ(table->dequeueReusableCell("nobody-registered-this"), nullptr);
    EXPECT_EQ(table->dequeueReusableCell("nobody", {0, 0}), nullptr);

    fill(200);
    table->layoutIfNeeded();
    const int visibleCount = static_cast<int>(table->visibleCells().size());
    EXPECT_EQ(table->createdCellCount(), visibleCount);
    // Scrolling through all rows reuses the cells that leave the screen.
    for (double y = 0; y < table->contentSize().height; y += 200) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    // Steps of 200 can stop in the middle of a row and show a little more than the first screen
    // did, hence the slack of two.
    EXPECT_LE(table->createdCellCount(), visibleCount + 2);
}

TEST_F(TableViewTest, SelfSizingRowsUseEstimatesUntilTheyHaveBeenOnScreen) {
    model->estimate = 100.0;
    fill(30, "a long message that wraps over several lines of the bubble in this narrow table");
    // Repeats the arithmetic of TextCell::sizeThatFits for the table's width; the two must change
    // together.
    const Size text = TextMetrics::measure(model->rows[0], Font::preferredFont(TextStyle::body), 320 - 32, 0);
    const double real = text.height + 16;
    table->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).height(), real);
    EXPECT_DOUBLE_EQ(table->rectForRow({0, 29}).height(), 100.0);
    // Content height: measured rows plus estimated ones.
    const int measured = static_cast<int>(table->indexPathsForVisibleRows().size());
    // Three lines of 20.4 plus 16 make a row 77.2 tall, so seven rows cover the 480 and the other
    // 23 count 100 each: 540.4 + 2300 = 2840.4.
    EXPECT_DOUBLE_EQ(table->contentSize().height, measured * real + (30 - measured) * 100.0);
}

TEST_F(TableViewTest, VisibleRowsFollowTheOffsetAndScrollToRowReachesTheLastRow) {
    table->rowHeight = 44;
    fill(100);
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (IndexPath{0, 0}));
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (IndexPath{0, 10}));  // 480 / 44 = 10.9

    table->scrollToRow({0, 99}, TableViewScrollPosition::bottom, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 100 * 44 - 480);
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (IndexPath{0, 99}));
    EXPECT_NE(table->cellForRow({0, 99}), nullptr);
    // A row off screen has no cell to hand out, though its index path is valid.
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);

    // With a bottom inset the last row ends above it.
    table->setContentInset({0, 0, 60, 0});
    table->scrollToRow({0, 99}, TableViewScrollPosition::bottom, false);
    // The rows end at 4400 and the inset leaves 420 of the height for them, so the offset is 3980
    // instead of 3920.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 100 * 44 - 480 + 60);

    // Row 100 is one past the last, and there is no section 1: a bad index path throws and is not
    // clamped to the nearest row.
    EXPECT_THROW(table->scrollToRow({0, 100}, TableViewScrollPosition::top, false), InternalInconsistencyException);
    EXPECT_THROW(table->scrollToRow({1, 0}, TableViewScrollPosition::top, false), InternalInconsistencyException);
}

TEST_F(TableViewTest, FooterViewFollowsTheLastSectionAndCountsInTheContent) {
    table->rowHeight = 50;
    fill(3);
    auto footer = View::make({0, 0, 320, 30});
    table->setTableFooterView(footer);
    table->layoutIfNeeded();
    EXPECT_EQ(footer->superview(), table);
    // Three rows of 50 put the footer at 150, and its own 30 bring the content to 180.
    EXPECT_EQ(footer->frame(), (Rect{0, 150, 320, 30}));
    EXPECT_DOUBLE_EQ(table->contentSize().height, 180);
    // Passing null takes the footer out of the table and gives its height back.
    table->setTableFooterView(nullptr);
    table->layoutIfNeeded();
    EXPECT_EQ(footer->superview(), nullptr);
    EXPECT_DOUBLE_EQ(table->contentSize().height, 150);
}

// A footer set on a table that nobody lays out (off screen, under a screen presented over it) is
// under the rows at once, so that bringing it into view reaches the end of the list.
TEST_F(TableViewTest, AFooterIsUnderTheRowsAsSoonAsItIsSet) {
    table->rowHeight = 50;
    fill(30);
    table->layoutIfNeeded();
    table->setContentOffset({0, 30 * 50 - 480});
    auto footer = View::make({0, 0, 320, 30});
    table->setTableFooterView(footer);
    // Read without a layout pass after the footer was set, which is the point of the test; a
    // layoutIfNeeded() here would hide a late placement.
    EXPECT_EQ(footer->frame(), (Rect{0, 1500, 320, 30}));
    EXPECT_DOUBLE_EQ(table->contentSize().height, 1530);
    table->scrollRectToVisible(footer->frame(), false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 1530 - 480);
}

TEST_F(TableViewTest, ATapOnARowSelectsItThroughTheWindow) {
    table->rowHeight = 40;
    fill(5);
    auto window = showWindow();
    window->addSubview(table);
    table->setFrame({0, 100, 320, 300});
    window->layoutIfNeeded();
    // The tap is in window coordinates: 185 less the table's top at 100 is 85, inside row 2, which
    // spans 80 to 120.
    window->tap({50, 100 + 40 * 2 + 5});
    EXPECT_EQ(model->selected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
}

TEST_F(TableViewTest, CellsComeFromNibsByName) {
    Nib::registerNib(
        "MessageCell",
        [](const std::shared_ptr<Responder>&) -> Nib::Objects {
            return {std::make_shared<TextCell>(TableViewCellStyle::standard, "")};
        },
        "bundle.id");
    table->registerNib("MessageCell", "text", "bundle.id");
    // Registering a nib name that nothing provides is accepted; only the dequeue below shows it,
    // by returning null.
    table->registerNib("Missing", "missing", "bundle.id");
    auto cell = table->dequeueReusableCell("text");
    ASSERT_TRUE(std::dynamic_pointer_cast<TextCell>(cell));
    EXPECT_EQ(cell->reuseIdentifier(), "text");
    EXPECT_EQ(table->dequeueReusableCell("missing"), nullptr);
}

}  // namespace
