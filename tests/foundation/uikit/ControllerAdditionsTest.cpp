/*
 * Exercises the UI helpers for tables, windows, segues, layout constraints, buttons and labels
 * against the platform's own view and controller objects. Table tests build a table over a small
 * in-memory data source, ask the helper for index paths and compare whole results. Tests that
 * depend on deferred work or animation use a fixture whose queue and clock are driven by hand, so
 * each one checks the state before and after runUntilIdle or advance. The button test uses a
 * process-wide slot and has to leave it empty when it ends.
 */
#include "UikitTestSupport.h"
#include "foundation/uikit/ButtonAdditions.h"
#include "foundation/uikit/LayoutConstraintAdditions.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "foundation/uikit/TopAlignedLabel.h"
#include "foundation/uikit/UIReplaceSegue.h"
#include "foundation/uikit/WindowAdditions.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/lists/TableViewCell.h"
#include "platform/ui/lists/TableViewDataSource.h"
#include "platform/ui/views/LayoutConstraint.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvanta::TableViewAdditions;
using platform::ui::IndexPath;
using platform::ui::Rect;
using platform::ui::TableView;
using platform::ui::TableViewCell;
using platform::ui::View;
using platform::ui::ViewController;

// Entry i of counts is the number of rows in section i, so {2, 4} describes two sections with 2
// and 4 rows. The vector is public so that a test can change the model while a table is in the
// middle of an update.
class Rows : public platform::ui::TableViewDataSource {
public:
    explicit Rows(std::vector<int> counts) : counts(std::move(counts)) {}
    int numberOfSections(TableView&) override { return static_cast<int>(counts.size()); }
    // The index is not checked, so section must lie in 0 to counts.size() - 1. With an empty
    // vector there is no valid section to ask about.
    int numberOfRows(TableView&, int section) override { return counts[static_cast<std::size_t>(section)]; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) override { return TableViewCell::make(); }
    std::vector<int> counts;
};

std::shared_ptr<TableView> tableOf(const std::shared_ptr<Rows>& rows) {
    auto table = TableView::make(Rect(0, 0, 320, 480));
    // The data source is set before reloadData, because the reload reads its section and row
    // counts from it.
    table->dataSource = rows;
    table->reloadData();
    return table;
}

TEST(TableViewAdditionsTest, LastRowLooksOnlyAtTheLastSection) {
    struct Case {
        std::vector<int> counts;
        std::optional<IndexPath> expected;
    };
    // {3, 0} expects nothing although section 0 has rows: an empty last section is not skipped.
    // IndexPath::of takes the row first, so {2, 4} expects row 3 of section 1.
    const Case cases[] = {
        {{}, std::nullopt},
        {{0}, std::nullopt},
        {{3, 0}, std::nullopt},
        {{3}, IndexPath::of(2, 0)},
        {{2, 4}, IndexPath::of(3, 1)},
    };
    for (const Case& c : cases) {
        auto rows = std::make_shared<Rows>(c.counts);
        auto table = tableOf(rows);
        EXPECT_EQ(TableViewAdditions::lastIndexPath(*table), c.expected) << c.counts.size();
    }
}

TEST(TableViewAdditionsTest, LastRowsWalkBackThroughTheSections) {
    // Swaps the argument order of IndexPath::of, so the table below reads as section, then row.
    const auto p = [](int section, int row) { return IndexPath::of(row, section); };
    struct Case {
        std::vector<int> counts;
        int wanted;
        std::vector<IndexPath> expected;
    };
    // Paths come back from the end of the table towards its start. For {2, 1} with 3 wanted that
    // is section 1 row 0, then section 0 rows 1 and 0. {1, 1} holds just two rows, so asking for 3
    // gives both. A wanted count of 0 or -1 means no limit. Unlike the single last path, an empty
    // last section is stepped over, as {2, 0} shows.
    const Case cases[] = {
        {{2, 1}, 3, {p(1, 0), p(0, 1), p(0, 0)}},
        {{2, 1}, 2, {p(1, 0), p(0, 1)}},
        {{1, 1}, 3, {p(1, 0), p(0, 0)}},
        {{2, 0}, 1, {p(0, 1)}},
        {{2, 1}, 0, {p(1, 0), p(0, 1), p(0, 0)}},
        {{2, 1}, -1, {p(1, 0), p(0, 1), p(0, 0)}},
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        auto rows = std::make_shared<Rows>(c.counts);
        auto table = tableOf(rows);
        EXPECT_EQ(TableViewAdditions::getLastIndexPaths(*table, c.wanted), c.expected) << c.wanted;
    }
}

TEST(TableViewAdditionsTest, CellObjectIsAttachedAndRemovedByEmptiness) {
    auto cell = TableViewCell::make();
    EXPECT_FALSE(TableViewAdditions::qvCellObject(*cell).has_value());
    TableViewAdditions::setQvCellObject(*cell, std::string("message-1"));
    // any_cast throws unless the stored type matches exactly, which is why the value is set as a
    // std::string and not as a string literal.
    EXPECT_EQ(std::any_cast<std::string>(TableViewAdditions::qvCellObject(*cell)), "message-1");
    // An std::any without a value acts as the removal request; there is no separate call for it
    // here.
    TableViewAdditions::setQvCellObject(*cell, std::any{});
    EXPECT_FALSE(TableViewAdditions::qvCellObject(*cell).has_value());
}

class UikitControllerTest : public orvanta::testing::UikitTest {};

TEST_F(UikitControllerTest, EndUpdatesAppliesTheBatchThenCallsBackLater) {
    auto rows = std::make_shared<Rows>(std::vector<int>{2});
    auto table = tableOf(rows);
    int called = 0;
    table->beginUpdates();
    // The model has to change inside the batch and agree with the inserted paths: 2 old rows plus
    // 1 inserted row make the 3 that the source now reports.
    rows->counts = {3};
    table->insertRows({IndexPath::of(2, 0)});
    // The callback captures locals by reference, so the queue must be drained before this test
    // returns. By the time it runs, the table already reports the new row count.
    TableViewAdditions::endUpdates(*table, [&] {
        ++called;
        EXPECT_EQ(table->numberOfRows(0), 3);
    });
    EXPECT_FALSE(table->hasUncommittedUpdates());
    // The batch is committed at once, but the callback waits for the queue, so it has not run yet
    // even though endUpdates has returned.
    EXPECT_EQ(called, 0);
    runUntilIdle();
    EXPECT_EQ(called, 1);
}

TEST_F(UikitControllerTest, TopControllerFollowsPresentationsOnly) {
    auto root = std::make_shared<ViewController>();
    auto a = std::make_shared<ViewController>();
    auto b = std::make_shared<ViewController>();
    auto window = showWindow(root);
    EXPECT_EQ(orvanta::WindowAdditions::topViewController(*window), root);
    root->present(a, false);
    // Each presentation is allowed to settle before the next one starts from the controller just
    // presented.
    runUntilIdle();
    a->present(b, false);
    runUntilIdle();
    EXPECT_EQ(orvanta::WindowAdditions::topViewController(*window), b);

    // A window that was given no root controller yields null.
    EXPECT_EQ(orvanta::WindowAdditions::topViewController(*platform::ui::Window::make()), nullptr);

    auto navigation = platform::ui::NavigationController::make(std::make_shared<ViewController>());
    auto navigationWindow = showWindow(navigation);
    // The search stops at the navigation controller itself and does not descend to the controller
    // it contains.
    EXPECT_EQ(orvanta::WindowAdditions::topViewController(*navigationWindow), navigation);
}

TEST_F(UikitControllerTest, ReplaceSegueSwapsTheChildInsideItsParent) {
    auto parent = std::make_shared<ViewController>();
    auto source = std::make_shared<ViewController>();
    auto destination = std::make_shared<ViewController>();
    showWindow(parent);
    parent->addChild(source);
    source->view()->setFrame(Rect(10, 20, 200, 100));
    parent->view()->addSubview(source->view());
    // Completes the containment begun by addChild, so the segue starts from a fully attached child
    // with its view in the parent's view.
    source->didMove(parent);
    runUntilIdle();

    orvanta::UIReplaceSegue("replace", source, destination).perform();
    // The destination joins the parent and takes over the source's frame as soon as perform
    // returns, before any time has passed.
    EXPECT_EQ(destination->parent(), parent);
    EXPECT_EQ(destination->view()->frame(), Rect(10, 20, 200, 100));
    // The two steps bracket the end of the transition: at 0.19 s the source is still a child, and
    // at 0.19 + 0.02 = 0.21 s it has been removed. Changing the segue's duration means changing
    // these steps too.
    advance(0.19);
    EXPECT_EQ(source->parent(), parent);
    advance(0.02);
    EXPECT_EQ(source->parent(), nullptr);
    EXPECT_EQ(destination->view()->superview(), parent->view());
    EXPECT_EQ(source->view()->superview(), nullptr);
    EXPECT_EQ(parent->children(), std::vector<std::shared_ptr<ViewController>>{destination});
}

TEST_F(UikitControllerTest, ReplaceSegueWithoutParentShowsNothing) {
    auto source = std::make_shared<ViewController>();
    auto destination = std::make_shared<ViewController>();
    showWindow(source);
    orvanta::UIReplaceSegue("replace", source, destination).perform();
    // One second is far beyond the transition time seen in the test above, so a late attachment
    // would show up here.
    advance(1.0);
    EXPECT_EQ(destination->parent(), nullptr);
    EXPECT_EQ(destination->view()->superview(), nullptr);
    EXPECT_EQ(windows_.front()->rootViewController(), source);
}

TEST(LayoutConstraintAdditionsTest, NewMultiplierReplacesTheConstraint) {
    auto container = View::make(Rect(0, 0, 300, 300));
    auto photo = View::make();
    container->addSubview(photo);
    // Describes height = 0.75 * width + 4, with photo on both sides. The constant, priority and
    // second attribute are given distinct values so that a copy which drops one of them is
    // noticed.
    auto old = platform::ui::LayoutConstraint::make(photo, platform::ui::LayoutAttribute::height,
                                                    platform::ui::LayoutRelation::equal, photo,
                                                    platform::ui::LayoutAttribute::width, 0.75, 4.0);
    old->setPriority(750.0f);
    old->identifier = "ratio";
    old->setActive(true);

    // A new constraint is built instead of changing the old one. Callers that keep a pointer must
    // switch to the returned one, since the old constraint is left inactive.
    const auto replacement = orvanta::LayoutConstraintAdditions::changeMultiplier(old, 1.5);
    ASSERT_TRUE(replacement);
    EXPECT_FALSE(old->isActive());
    EXPECT_TRUE(replacement->isActive());
    EXPECT_DOUBLE_EQ(replacement->multiplier(), 1.5);
    EXPECT_DOUBLE_EQ(replacement->constant(), 4.0);
    EXPECT_FLOAT_EQ(replacement->priority(), 750.0f);
    EXPECT_EQ(replacement->firstItem(), photo);
    EXPECT_EQ(replacement->secondAttribute(), platform::ui::LayoutAttribute::width);
    EXPECT_EQ(replacement->identifier, "");
    // The view ends up holding the replacement alone, so the two ratios never compete for the same
    // height.
    EXPECT_EQ(photo->constraints(), std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>{replacement});
}

TEST(ButtonAdditionsTest, TheSharedSlotRunsWhatItHolds) {
    orvanta::ButtonAdditions::triggerActionHandleBlock();  // empty: nothing happens
    int runs = 0;
    orvanta::ButtonAdditions::setActionHandleBlock([&] { ++runs; });
    orvanta::ButtonAdditions::triggerActionHandleBlock();
    orvanta::ButtonAdditions::triggerActionHandleBlock();
    // Storing an empty function clears the slot. This also drops the lambda that refers to the
    // local runs, which would otherwise outlive it in the shared slot. The trigger that follows
    // must leave the count at 2.
    orvanta::ButtonAdditions::setActionHandleBlock({});
    orvanta::ButtonAdditions::triggerActionHandleBlock();
    EXPECT_EQ(runs, 2);
}

TEST(TopAlignedLabelTest, TextStartsAtTheTopEdge) {
    orvanta::TopAlignedLabel label(Rect(0, 0, 200, 100));
    label.setText("Hello there");
    label.drawText(label.bounds());
    EXPECT_EQ(label.lastTextFrame().minY(), 0.0);
    EXPECT_DOUBLE_EQ(label.lastTextFrame().height(), label.font().lineHeight());

    // Two lines in a narrow label: the measured height is two lines, still from the top.
    orvanta::TopAlignedLabel narrow(Rect(0, 0, 60, 100));
    narrow.setNumberOfLines(0);
    narrow.setLineBreakMode(platform::ui::LineBreakMode::byWordWrapping);
    narrow.setText("Hello there");
    // The rectangle starts at y = 30, yet the text frame is expected at 0: the text is placed at
    // the label's top, not at the top of the rectangle passed in.
    narrow.drawText(Rect(0, 30, 60, 40));
    EXPECT_EQ(narrow.lastTextFrame().minY(), 0.0);
    EXPECT_DOUBLE_EQ(narrow.lastTextFrame().height(), 2 * narrow.font().lineHeight());

    // A plain label centres its text.
    platform::ui::Label plain(Rect(0, 0, 200, 100));
    plain.setText("Hello there");
    plain.drawText(plain.bounds());
    // In a height of 100 a centred line starts at (100 - line height) / 2, which is above 30 for
    // any line height under 40.
    EXPECT_GT(plain.lastTextFrame().minY(), 30.0);

    // Without text it draws as a plain label, in the given rectangle.
    orvanta::TopAlignedLabel empty(Rect(0, 0, 200, 100));
    empty.drawText(Rect(0, 10, 200, 80));
    // The rectangle's middle is 10 + 80 / 2 = 50. Text of no height centred there has its top at
    // that same point.
    EXPECT_EQ(empty.lastTextFrame().minY(), 10.0 + 40.0);

    empty.prepareForInterfaceBuilder();
    EXPECT_DOUBLE_EQ(empty.layer()->borderWidth(), 1.0);
}

}  // namespace
