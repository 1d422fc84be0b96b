/*
 * Runs one set of tests over both the consumer's and the agent's link-preview bubble cell: what
 * appears under the bubble for a preview state, how boards are sized and which reports reach the
 * screen. UserSide and AgentSide hold what differs, and the templated fixture picks the cell class
 * and message type from them. A test fills the cell with a message, calls layoutIfNeeded or draw
 * where it needs frames or outlines, then reads constraints, masks and the recorded updates. Strip
 * heights can be read straight after setCellWithMessage, while corners and borders are checked
 * after a draw.
 */
#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"
#include "cells/linkpreview/CustomSmallImageItemCollectionViewCell.h"
#include "cells/linkpreview/RemoteMessageLinkPreviewTableViewCell.h"
#include "cells/linkpreview/UserMessageLinkPreviewTableViewCell.h"
#include "LinkPreviewCellsFixture.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::IndexPath;

// Stands for the message screen and records who reported and whether a row reload was asked for.
// It is a different type from platform::ui::Screen, which is why that one is written with its
// namespace below.
struct Screen : MessageTableViewCellDelegate {
    void avatarViewTapped(platform::ui::TableViewCell&) override {}
    void messageContentWasUpdated(platform::ui::TableViewCell& at, bool shouldReloadRow) override {
        updates.push_back({&at, shouldReloadRow});
    }
    std::vector<std::pair<platform::ui::TableViewCell*, bool>> updates;
};

struct UserSide {
    using Cell = UserMessageLinkPreviewTableViewCell;
    static constexpr const char* type = "userStructuredContent";
    // After a failed preview the consumer's strip loses its border while the agent's keeps it, so
    // the shared test reads its expectation from here.
    static constexpr bool borderWhenFailed = false;
};
struct AgentSide {
    using Cell = RemoteMessageLinkPreviewTableViewCell;
    static constexpr const char* type = "remoteUserStructuredContent";
    static constexpr bool borderWhenFailed = true;
};

// The base depends on the side only through this template, so the typed tests have to reach its
// members with this->.
template <class Side>
class LinkPreviewBubbleTest : public LinkPreviewCellsTest {
protected:
    using Cell = typename Side::Cell;
    void SetUp() override {
        LinkPreviewCellsTest::SetUp();
        // The screen bounds are process-wide and one test narrows them, so they are saved here and
        // put back in TearDown.
        savedScreen = platform::ui::Screen::main().bounds();
        auto& config = ScreenSettings::shared();
        // A radius of 10 makes a rounded corner measurable half a point from the edges. There the
        // probe is 9.5 away from the arc's centre on both axes, about 13.4 in a straight line, so
        // it falls outside the outline; with a square corner it is inside.
        for (float* radius : {&config.userBubbleBottomLeftCornerRadius, &config.userBubbleBottomRightCornerRadius,
                              &config.remoteUserBubbleBottomLeftCornerRadius, &config.remoteUserBubbleBottomRightCornerRadius})
            *radius = 10.0F;
        cell = Cell::make();
        screen = std::make_shared<Screen>();
        cell->delegate = screen;
    }
    void TearDown() override {
        platform::ui::Screen::main().setBounds(savedScreen);
        // The cell is released before the base resets the shared settings and the rest of the test
        // state.
        cell.reset();
        LinkPreviewCellsTest::TearDown();
    }
    // Makes a message with a link and the given preview state but no boards. The tests add those
    // with board() before they fill the cell.
    std::shared_ptr<QVMessageEntity> linkMessage(const std::optional<std::string>& state) {
        auto made = message(Side::type, "pending");
        made->setContent("look at https://example.org");
        made->setTimestamp(platform::foundation::Date::now());
        made->setLinkPreviewState(state);
        return made;
    }
    platform::ui::Rect bubbleFrame() const { return cell->bubble.lock()->frame(); }
    platform::ui::CollectionView& strip() const { return *cell->customBoardsCollectionView.lock(); }
    double loaderHeight() const { return cell->loaderViewHeightConstraint->constant(); }
    double stripHeight() const { return cell->collectionViewHeightConstraint->constant(); }
    // Whether the bubble's current outline reaches the point (a square corner does).
    bool corner(double x, double y) const {
        // Needs a draw first, since the mask is built there. A missing mask or path also gives
        // false, so a check for a rounded corner says something only next to one that finds the
        // other corner square.
        auto outline = std::dynamic_pointer_cast<platform::ui::ShapeLayer>(cell->bubble.lock()->layer()->mask());
        return outline && outline->path() && outline->path()->contains({x, y});
    }

    std::shared_ptr<Cell> cell;
    std::shared_ptr<Screen> screen;
    platform::ui::Rect savedScreen;
};

using Sides = ::testing::Types<UserSide, AgentSide>;
TYPED_TEST_SUITE(LinkPreviewBubbleTest, Sides);

TYPED_TEST(LinkPreviewBubbleTest, ThreeFaces) {
    auto& cell = this->cell;
    // Loading without boards: the spinning loader strip, the boards are asked for.
    auto loading = this->linkMessage("LOADING");
    cell->setCellWithMessage(loading, true);
    EXPECT_FALSE(cell->boards);
    EXPECT_DOUBLE_EQ(this->stripHeight(), 0);
    EXPECT_DOUBLE_EQ(this->loaderHeight(), 22);
    EXPECT_TRUE(cell->loaderImageView.lock()->layer()->animation("rotationAnimation"));
    // The cell puts its callbacks on the message itself. Their presence is how the test sees that
    // boards were asked for, and their absence below that they were not.
    EXPECT_TRUE(loading->boardsBuildCompleted);
    EXPECT_TRUE(loading->boardsBuildFailed);
    cell->draw(cell->bounds());
    // This size also serves the corner checks after the next draw. That works because the messages
    // in this test share one text, so the bubble keeps its size.
    const auto size = this->bubbleFrame().size;
    EXPECT_TRUE(this->corner(0.5, size.height - 0.5));  // bottom corners square: the strip joins
    EXPECT_TRUE(this->corner(size.width - 0.5, size.height - 0.5));

    // Loaded or unknown, without boards: nothing under the bubble, no request.
    for (const std::optional<std::string>& state : {std::optional<std::string>("LOADED"), std::optional<std::string>(),
                                                    std::optional<std::string>("loading")}) {
        auto plain = this->linkMessage(state);
        cell->setCellWithMessage(plain, true);
        EXPECT_DOUBLE_EQ(this->loaderHeight(), 0);
        EXPECT_DOUBLE_EQ(this->stripHeight(), 0);
        EXPECT_FALSE(cell->loaderImageView.lock()->image());
        EXPECT_FALSE(plain->boardsBuildCompleted);
    }
    cell->draw(cell->bounds());
    // Three rounded corners: the consumer's bottom-right and the agent's bottom-left stay square.
    const bool user = std::is_same_v<TypeParam, UserSide>;
    EXPECT_EQ(this->corner(0.5, size.height - 0.5), !user);
    EXPECT_EQ(this->corner(size.width - 0.5, size.height - 0.5), user);
    ASSERT_EQ(cell->loaderViewSublayers.size(), 1u);  // the strip keeps its border

    // Failed: no loader, and the consumer's strip loses its border.
    cell->setCellWithMessage(this->linkMessage("FAILED"), true);
    cell->draw(cell->bounds());
    EXPECT_DOUBLE_EQ(this->loaderHeight(), 0);
    EXPECT_EQ(cell->loaderViewSublayers.size(), TypeParam::borderWhenFailed ? 1u : 0u);
    // Counts the shape layers really attached to the view, so that the cell's own list and the
    // layer tree cannot drift apart. After several draws there is still no second border.
    const auto& layers = cell->loaderView.lock()->layer()->sublayers();
    const auto borders = std::count_if(layers.begin(), layers.end(), [](const auto& layer) {
        return std::dynamic_pointer_cast<platform::ui::ShapeLayer>(layer) != nullptr;
    });
    EXPECT_EQ(borders, TypeParam::borderWhenFailed ? 1 : 0);
    // The mask stays on both sides, even where the border has gone.
    EXPECT_TRUE(cell->loaderView.lock()->layer()->mask());
}

TYPED_TEST(LinkPreviewBubbleTest, BoardsSizedByTheFirstItemOfTheFirstBoard) {
    auto& cell = this->cell;
    // A fixed width of 375 is needed because the agent's inset is worked out below as the space
    // between the bubble and the screen's right edge.
    platform::ui::Screen::main().setBounds({0, 0, 375, 700});
    auto withBoards = this->linkMessage("LOADED");
    auto first = this->item({"A title", "A description", "site", "https://img", std::nullopt, true});
    this->board({first}, withBoards);
    // These long texts would need another height than the first board's. Since both rows must come
    // out with the same size, the test shows that the second board has no say in it.
    this->board({this->item({std::string(300, 'x'), std::string(300, 'y'), "other"})}, withBoards);

    struct Case {
        QVUrlPreviewStyle style;
        double expected;
    };
    // A bubble with a preview is as wide as the row allows.
    cell->setCellWithMessage(withBoards, true);
    // The bubble's frame is valid only after layout, and the expected heights depend on its width,
    // so this comes before they are computed.
    cell->layoutIfNeeded();
    const double width = this->bubbleFrame().size.width;
    ScreenSettings::shared().urlPreviewStyle = QVUrlPreviewStyle::large;
    // The expected heights come from the item cells' own calculation and not from fixed numbers.
    // The style has to be switched before each call, as the large cell's result depends on it.
    const double large = CustomImageItemCollectionViewCell::getHeightForWidth(width, *first);
    ScreenSettings::shared().urlPreviewStyle = QVUrlPreviewStyle::small;
    const double slim = CustomSmallImageItemCollectionViewCell::getHeightForWidth(width, *first, true);
    // With equal heights the loop could not tell whether the style was followed.
    ASSERT_NE(large, slim);
    for (const auto& c : {Case{QVUrlPreviewStyle::large, large}, Case{QVUrlPreviewStyle::small, slim}}) {
        ScreenSettings::shared().urlPreviewStyle = c.style;
        // The same cell and message are filled again under the other style, so a height kept from
        // the first round would fail here.
        cell->setCellWithMessage(withBoards, true);
        cell->layoutIfNeeded();
        ASSERT_DOUBLE_EQ(this->bubbleFrame().size.width, width);
        EXPECT_DOUBLE_EQ(cell->boardsHeight, c.expected);
        EXPECT_DOUBLE_EQ(this->stripHeight(), c.expected);
        EXPECT_DOUBLE_EQ(this->loaderHeight(), 0);
        EXPECT_EQ(cell->numberOfItems(this->strip(), 0), 2);
        // The line above asks the cell as data source, this one asks the collection view for the
        // count it last loaded. The two differ at the end of the test, where the source says 0 and
        // the view still says 2.
        EXPECT_EQ(this->strip().numberOfItems(0), 2);  // reloaded
        platform::ui::CollectionViewFlowLayout layout;
        for (int row : {0, 1})
            EXPECT_EQ(cell->sizeForItem(this->strip(), layout, IndexPath::of(row, 0)),
                      (platform::ui::Size{width, c.expected}));
        // The inset lines the strip up with the bubble: on the left by the bubble's own x for the
        // consumer, on the right by 375 minus the bubble's right edge for the agent.
        const auto insets = cell->insetForSection(this->strip(), layout, 0);
        ASSERT_TRUE(insets);
        const auto bubble = this->bubbleFrame();
        if (std::is_same_v<TypeParam, UserSide>) {
            EXPECT_EQ(*insets, (platform::ui::EdgeInsets{0, bubble.origin.x, 0, 0}));
        } else {
            EXPECT_EQ(*insets, (platform::ui::EdgeInsets{0, 0, 0, 375 - bubble.maxX()}));
        }
        auto boardCell = std::dynamic_pointer_cast<CustomBoardCollectionViewCell>(
            cell->cellForItem(this->strip(), IndexPath::of(1, 0)));
        // Row 1 has to show the second board, yet with the height taken from the first.
        ASSERT_TRUE(boardCell);
        EXPECT_EQ(boardCell->customBoard, withBoards->customBoards()[1]);
        EXPECT_DOUBLE_EQ(boardCell->height, c.expected);
        // The cast to the delegate base is needed, since with several bases the address of that
        // part can differ from the address of the cell.
        EXPECT_EQ(boardCell->delegate.lock().get(), static_cast<CustomBoardCollectionViewCellDelegate*>(cell.get()));
    }
    cell->draw(cell->bounds());
    const auto size = this->bubbleFrame().size;
    EXPECT_TRUE(this->corner(0.5, size.height - 0.5));
    EXPECT_TRUE(this->corner(size.width - 0.5, size.height - 0.5));

    // Back to a message without boards: the strip collapses without a reload.
    cell->setCellWithMessage(this->linkMessage("LOADED"), true);
    EXPECT_DOUBLE_EQ(this->stripHeight(), 0);
    EXPECT_EQ(cell->numberOfItems(this->strip(), 0), 0);
    EXPECT_EQ(this->strip().numberOfItems(0), 2);
}

// With no first item to measure, the height comes from the message state: 22 while loading and 0
// once loaded. The item in the second board is not used as a substitute.
TYPED_TEST(LinkPreviewBubbleTest, FirstBoardWithoutItemsMeasuresByState) {
    auto& cell = this->cell;
    for (const auto& [state, expected] : {std::pair<const char*, double>{"LOADING", 22}, {"LOADED", 0}}) {
        auto shown = this->linkMessage(state);
        // The boards keep the order of these calls, so the empty one must be added first to be the
        // one that is measured.
        this->board({}, shown);
        this->board({this->item({"T", std::nullopt, std::nullopt})}, shown);
        cell->setCellWithMessage(shown, true);
        EXPECT_DOUBLE_EQ(cell->boardsHeight, expected);
        // Both boards are still counted, even when the strip has no height.
        EXPECT_EQ(cell->numberOfItems(this->strip(), 0), 2);
        // Still loading with boards: the loader strip keeps its height, with no picture.
        EXPECT_DOUBLE_EQ(this->loaderHeight(), expected);
        EXPECT_FALSE(cell->loaderImageView.lock()->image());
    }
}

TYPED_TEST(LinkPreviewBubbleTest, BoardAnswersAndReportsReachTheScreen) {
    auto& cell = this->cell;
    auto& updates = this->screen->updates;
    auto first = this->linkMessage("LOADING");
    cell->setCellWithMessage(first, true);
    // A finished build updates the screen without asking for a row reload. A failed one, further
    // down, asks for it.
    first->boardsBuildCompleted({});
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], std::make_pair(static_cast<platform::ui::TableViewCell*>(cell.get()), false));

    // The cell moved on to another message: a late completion is dropped, a failure is not.
    auto earlier = this->linkMessage("LOADING");
    // The callbacks stay on the earlier message when the cell is filled with another, so they can
    // still be run after the switch.
    cell->setCellWithMessage(earlier, true);
    cell->setCellWithMessage(this->linkMessage("LOADED"), true);
    earlier->boardsBuildCompleted({});
    EXPECT_EQ(updates.size(), 1u);
    earlier->boardsBuildFailed(platform::foundation::Error("QVMessageEntity", 5600));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_TRUE(updates[1].second);

    // This board cell does not belong to the strip. Its reports pass through all the same, with
    // the reload flag unchanged in both directions.
    auto board = CustomBoardCollectionViewCell::make();
    for (bool reload : {true, false}) cell->boardContentWasUpdated(*board, reload);
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_TRUE(updates[2].second);
    EXPECT_FALSE(updates[3].second);

    // The local updates refers into the object released here and must not be read after this line.
    // What follows only has to run with no screen to tell.
    this->screen.reset();  // the screen is gone: nothing to tell
    cell->boardContentWasUpdated(*board, true);
    auto last = this->linkMessage("LOADING");
    cell->setCellWithMessage(last, true);
    last->boardsBuildFailed(platform::foundation::Error("QVMessageEntity", 5600));
}

}  // namespace
}  // namespace orvanta::testing
