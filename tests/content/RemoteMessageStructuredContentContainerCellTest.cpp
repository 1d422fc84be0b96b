/*
 * Drives a real cell through setCellWithMessage with messages wrapped around small hand-made card
 * trees, then checks the views that end up in its container. Taps and reload requests leave the
 * cell through a delegate, and a recording delegate keeps them for the assertions. Pictures are
 * answered by hand through the test cache, and their effects on views and reloads are checked
 * after runUntilIdle. Several tests configure the same cell two or three times, since leftovers of
 * an earlier card are what reuse could get wrong.
 */
#include "StructuredContentViewsTestSupport.h"

#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "content/cells/RemoteMessageStructuredContentContainerCellDelegate.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/views/StructuredContentButton.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::View;
using Item = std::shared_ptr<StructuredContentItem>;

// Stores each delegate call in arrival order, so tests can check how many calls were made as well
// as their contents.
struct Screen : RemoteMessageStructuredContentContainerCellDelegate {
    // Holds copies of the vectors, because the delegate receives them by reference. The metadata
    // stays optional, which keeps a click without metadata distinct from one with an empty list.
    struct Press {
        std::vector<std::shared_ptr<StructuredContentAction>> actions;
        std::optional<std::vector<nlohmann::json>> metadata;
        std::shared_ptr<QVMessageEntity> message;
    };
    std::vector<Press> presses;
    std::vector<std::shared_ptr<QVMessageEntity>> reloads;
    void structuredContentContainerCellDidPress(const std::vector<std::shared_ptr<StructuredContentAction>>& actions,
                                                const std::optional<std::vector<nlohmann::json>>& metadata,
                                                const std::shared_ptr<QVMessageEntity>& message) override {
        presses.push_back({actions, metadata, message});
    }
    void structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>& message) override {
        reloads.push_back(message);
    }
};

// Gives each test one configured cell and helpers for building card trees. The cell exists only
// between the base fixture's SetUp and TearDown, so it is made after the base state and released
// before it.
class StructuredContentCellTest : public testing::CardViewsTest {
protected:
    void SetUp() override {
        CardViewsTest::SetUp();
        cell = RemoteMessageStructuredContentContainerCell::make();
        cell->structuredContentCellDelegate = screen;
    }
    void TearDown() override {
        cell.reset();
        CardViewsTest::TearDown();
    }
    // A null root yields a message of the structured content type with no item container, which is
    // how the tests reach the branch for a message without a card.
    std::shared_ptr<QVMessageEntity> cardMessage(const Item& root) {
        auto made = makeMessage(nullptr, QVMessageEntity::MessageStatus::created);
        made->setMessageType(std::string(RemoteMessageStructuredContentContainerCell::reuseIdentifier));
        if (root) made->setStructuredContentItemContainer(std::make_shared<StructuredContentItemContainer>(root));
        return made;
    }
    std::shared_ptr<View> container() const { return cell->stackViewContainer.lock(); }
    // Walks the container on each call, so the result must be fetched again after the cell is
    // reconfigured; pointers from an earlier call may belong to replaced views.
    std::vector<std::shared_ptr<StructuredContentButton>> buttons() const {
        return testing::viewsOf<StructuredContentButton>(*container());
    }
    static Item vertical(std::vector<Item> items) {
        return std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::vertical, std::move(items));
    }
    static Item text(const std::string& value) {
        return std::make_shared<StructuredContentTextItem>(value, std::nullopt, std::nullopt, nullptr);
    }
    // Puts the title into the click's metadata, so button "Buy" carries [{"card":"Buy"}] and a
    // recorded press can be traced to its button. The actions stay optional because a missing list
    // and an empty list are tested separately.
    static Item button(const std::string& title, std::optional<std::vector<std::shared_ptr<StructuredContentAction>>> actions) {
        return std::make_shared<StructuredContentButtonItem>(
            title, std::nullopt, std::nullopt,
            std::make_shared<StructuredContentClick>(std::vector<nlohmann::json>{{{"card", title}}}, std::move(actions)));
    }

    // The fixture owns the screen, so a test can clear the cell's delegate and still read what was
    // recorded before.
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<RemoteMessageStructuredContentContainerCell> cell;
};

TEST_F(StructuredContentCellTest, PrototypeBorderAndAMessageWithoutACard) {
    const auto& settings = ScreenSettings::shared();
    // Read before any message is set, so these values must come from making the cell and not from
    // configuring it.
    EXPECT_EQ(container()->layer()->borderWidth(), settings.structuredContentBubbleBorderWidth);
    EXPECT_EQ(container()->layer()->borderColor(), settings.structuredContentBubbleBorderColor);
    EXPECT_EQ(cell->bubble.lock()->backgroundColor(), platform::ui::Color::clear());

    // A real card goes in first; without it the empty container below would prove nothing about
    // clearing.
    cell->setCellWithMessage(cardMessage(vertical({text("first")})), false);
    EXPECT_FALSE(container()->subviews().empty());
    cell->setCellWithMessage(cardMessage(nullptr), false);
    EXPECT_TRUE(container()->subviews().empty());
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Structure content cell has no strcture content item"), 1u);
    ASSERT_TRUE(cell->accessibilityElements);
    EXPECT_EQ(*cell->accessibilityElements,
              std::vector<std::shared_ptr<View>>{cell->timeStampLabel.lock()}) << "nothing of the earlier card";
}

TEST_F(StructuredContentCellTest, ReuseLeavesOnlyTheNewCardAndItsReadingOrder) {
    // The first card has two texts and a button, the second a single text. Any surviving view
    // would show up as a second label, a button, or an extra entry in the reading order.
    cell->setCellWithMessage(cardMessage(vertical({text("a"), text("b"), button("Go", std::nullopt)})), false);
    cell->setCellWithMessage(cardMessage(vertical({text("c")})), false);
    const auto labels = testing::viewsOf<Label>(*container());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text(), "c");
    EXPECT_TRUE(buttons().empty());
    ASSERT_TRUE(cell->accessibilityElements);
    // Vector equality checks the order too: the card's elements come first and the time stamp
    // last.
    EXPECT_EQ(*cell->accessibilityElements,
              (std::vector<std::shared_ptr<View>>{labels[0], cell->timeStampLabel.lock()}));
    EXPECT_EQ(cell->accessiblityStructuredContentElements, *cell->accessibilityElements);
}

TEST_F(StructuredContentCellTest, TapsHandTheClickToTheScreenOncePerTap) {
    // Kept in a named vector because the press is later compared with the same shared pointers, so
    // the cell must hand over the original action objects in their order.
    const std::vector<std::shared_ptr<StructuredContentAction>> two{
        std::make_shared<StructuredContentLinkAction>("https://shop.example", std::nullopt),
        std::make_shared<StructuredContentPublishTextAction>("I'll take it")};
    // Covers the three shapes a click can have: two actions, an empty action list and no list.
    // Only the first one is expected to get a tap handler.
    auto shown = cardMessage(vertical({button("Buy", two), button("Empty", std::vector<std::shared_ptr<StructuredContentAction>>{}),
                                       button("None", std::nullopt)}));
    cell->setCellWithMessage(shown, false);
    cell->setCellWithMessage(shown, false);  // configured again: still one handler
    const auto made = buttons();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->actionCount(platform::ui::ControlEventTouchUpInside), 1u);
    EXPECT_EQ(made[1]->actionCount(), 0u);
    EXPECT_EQ(made[2]->actionCount(), 0u);
    EXPECT_TRUE(made[0]->simulateTap());
    made[1]->simulateTap();
    made[2]->simulateTap();
    // Three taps give one press, and its two actions arrive together in a single call.
    ASSERT_EQ(screen->presses.size(), 1u);
    EXPECT_EQ(screen->presses[0].actions, two);
    EXPECT_EQ(nlohmann::json(*screen->presses[0].metadata), nlohmann::json::parse(R"([{"card":"Buy"}])"));
    EXPECT_EQ(screen->presses[0].message, shown);

    // With the delegate cleared the button still has its handler, so this tap checks that a
    // missing receiver is tolerated and adds no press.
    cell->structuredContentCellDelegate.reset();
    made[0]->simulateTap();
    EXPECT_EQ(screen->presses.size(), 1u);
}

// Follows one card through three configurations. The first build requests both pictures and the
// second only the unfinished one, giving three loads; the third requests nothing, because the
// finished picture and the broken one are both kept on their items.
TEST_F(StructuredContentCellTest, OneReloadPerDownloadOrFailureAndNoneForMaps) {
    auto photo = std::make_shared<StructuredContentImageItem>("https://i/p", std::nullopt, std::nullopt, nullptr);
    auto lost = std::make_shared<StructuredContentImageItem>("https://i/lost", std::nullopt, std::nullopt, nullptr);
    auto place = std::make_shared<StructuredContentMapItem>(1, 2, std::nullopt, std::nullopt, nullptr);
    auto shown = cardMessage(vertical({photo, lost, place}));
    cell->setCellWithMessage(shown, false);
    cache.finish("https://i/p", CardViewsTest::picture(60, 30));
    runUntilIdle();
    ASSERT_EQ(screen->reloads.size(), 1u);
    EXPECT_EQ(screen->reloads[0], shown);

    cell->setCellWithMessage(shown, false);  // the screen's reload, while the other picture still loads
    runUntilIdle();
    EXPECT_EQ(testing::viewsOf<ImageView>(*container()).at(0)->image()->name(), "picture");
    EXPECT_EQ(cache.loads, (std::vector<std::string>{"https://i/p", "https://i/lost", "https://i/lost"}));
    // Two requests for this address are open by now, one from each build. Reloads must rise from 1
    // to 2 and not to 3, otherwise a row would reload once per rebuild.
    cache.fail("https://i/lost");  // answers both builds' requests
    runUntilIdle();
    EXPECT_EQ(screen->reloads.size(), 2u) << "one reload for one failure";
    cell->setCellWithMessage(shown, false);
    runUntilIdle();
    EXPECT_EQ(testing::viewsOf<ImageView>(*container()).at(1)->image()->name(), "broken_img");
    EXPECT_EQ(screen->reloads.size(), 2u) << "kept pictures and the map ask for nothing more";
    EXPECT_EQ(cache.loads.size(), 3u);
    EXPECT_EQ(maps->requests.size(), 1u);

    // A picture that lands after the cell was reused still reloads the row that asked.
    auto late = std::make_shared<StructuredContentImageItem>("https://i/late", std::nullopt, std::nullopt, nullptr);
    // The cell shows another message when this picture arrives. The reload must carry the message
    // that asked, since reporting the one now displayed would refresh the wrong row.
    auto first = cardMessage(vertical({late}));
    cell->setCellWithMessage(first, false);
    cell->setCellWithMessage(cardMessage(vertical({text("other")})), false);
    cache.finish("https://i/late", CardViewsTest::picture(10, 10));
    runUntilIdle();
    EXPECT_EQ(screen->reloads.back(), first);
}

TEST_F(StructuredContentCellTest, RowHeightFollowsTheCardAndZeroBorderWidthDrawsNoLines) {
    auto photo = std::make_shared<StructuredContentImageItem>("https://i/tall", std::nullopt, std::nullopt, nullptr);
    auto shown = cardMessage(vertical({text("a"), photo}));
    cell->setCellWithMessage(shown, false);
    // Measured while the placeholder is still in place, as the baseline for the comparison below.
    const double before = cell->sizeThatFits({320, 0}).height;
    cache.finish("https://i/tall", CardViewsTest::picture(100, 200));
    runUntilIdle();
    cell->setCellWithMessage(shown, false);
    runUntilIdle();
    const double after = cell->sizeThatFits({320, 0}).height;
    // Ratios are height over width: at width w the height goes from 2w/3 to 200/100 * w = 2w. The
    // growth of 4w/3 exceeds 100 for any picture wider than 75.
    EXPECT_GT(after, before + 100) << "a 1:2 picture is taller than the 2:3 placeholder";

    // Changed before a new cell is made, because the container's border width is already set when
    // a cell is created and the fixture's cell has the old value.
    ScreenSettings::shared().structuredContentBubbleBorderWidth = 0;
    auto fresh = RemoteMessageStructuredContentContainerCell::make();
    fresh->setCellWithMessage(cardMessage(vertical({text("a"), text("b"),
                                                     button("Go", std::vector<std::shared_ptr<StructuredContentAction>>{})})),
                              false);
    EXPECT_EQ(fresh->stackViewContainer.lock()->layer()->borderWidth(), 0);
    // Separator lines are recognised by a constraint on themselves with no second item, meaning a
    // fixed thickness. Views sized only relative to others are left out.
    const auto lines = fresh->stackViewContainer.lock()->descendants([](const View& view) {
        for (const auto& rule : view.constraints())
            if (!rule->secondItem() && rule->firstItem().get() == &view) return true;
        return false;
    });
    // Guards the loop below, which would pass on an empty list. The second text stands before a
    // button, so at least one line is expected.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        for (const auto& rule : line->constraints()) EXPECT_EQ(rule->constant(), 0);
}

}  // namespace
}  // namespace orvanta
