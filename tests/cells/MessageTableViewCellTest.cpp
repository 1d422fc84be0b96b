/*
 * Checks how a message becomes a table row and how a bubble cell draws itself. The provider tests
 * follow a message from its stored type to a reuse identifier, then to a registered cell that is
 * filled and wired, or to a plain cell and an error line when that fails. The cell tests cover the
 * long-press overlay and the outline that is rebuilt on drawing. FakeBubbleCell takes the place of
 * a real row and exposes its views, layers and fill count, so results can be read directly.
 */
#include "cells/MessageCellProvider.h"
#include "cells/MessageTableViewCell.h"
#include "CellsTestFixture.h"
#include "foundation/uikit/ViewAdditions.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::AttributedLabel;
using platform::ui::Rect;
using platform::ui::View;

// A bubble cell as the resources make one: a bubble with the tagged message label.
class FakeBubbleCell : public MessageTableViewCell, public QVUITableViewCellProtocol {
public:
    explicit FakeBubbleCell(const std::string& identifier) : MessageTableViewCell(identifier) {}
    // Has to run before the cell is used, because the base works on the bubble and label set here.
    // makeBubbleCell calls it after construction.
    void build() {
        bubbleView = View::make(Rect{10, 5, 200, 40});
        textLabel = AttributedLabel::make(Rect{8, 8, 180, 20});
        ViewAdditions::setClassName(*textLabel, "label");
        bubbleView->addSubview(textLabel);
        contentView()->addSubview(bubbleView);
        bubble = bubbleView;
        label = textLabel;
    }
    // Only notes what it was given. The count lets a test show that the provider filled the cell
    // once and not twice.
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool receipt) override {
        message = shown;
        showReceipt = receipt;
        ++fills;
    }
    // Passes the same two layers and the same list on every call, which lets the outline be
    // replaced on a redraw and not added a second time.
    void initShapes() override {
        applyBubbleOutline(bubbleShape, bubbleBorderShape, {12, 12, 12, 12}, 1, platform::ui::Color::black(), borders);
    }
    std::shared_ptr<View> bubbleView;
    std::shared_ptr<AttributedLabel> textLabel;
    bool showReceipt = true;
    int fills = 0;
    std::vector<std::shared_ptr<platform::ui::ShapeLayer>> borders;
};

std::shared_ptr<FakeBubbleCell> makeBubbleCell(const std::string& identifier) {
    auto cell = std::make_shared<FakeBubbleCell>(identifier);
    cell->build();
    return cell;
}

// Has no behaviour, since the test needs just an object whose identity it can find again on the
// label.
class LabelTaps : public platform::ui::AttributedLabelDelegate {};

using MessageCellProviderTest = CellsTest;

// The masked consumer type is the one entry that changes, because it shares the plain consumer
// cell. Unknown and empty types come back as they are, so turning them into a fallback row is left
// to cellForMessage.
TEST_F(MessageCellProviderTest, ReuseIdentifierIsTheStoredTypeExceptMasked) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"userMsg", "userMsg"},
        {"userMsgMasked", "userMsg"},
        {"seperatorSystemMsg", "seperatorSystemMsg"},
        {"localSystemMsg", "localSystemMsg"},
        {"controllerMsg", "controllerMsg"},
        {"remoteUserMsg", "remoteUserMsg"},
        {"remoteSystemMsg", "remoteSystemMsg"},
        {"userPhoto", "userPhoto"},
        {"remoteUserPhoto", "remoteUserPhoto"},
        {"remoteUserSecureForm", "remoteUserSecureForm"},
        {"someFutureKind", "someFutureKind"},
        {"", ""},
    };
    for (const auto& [stored, identifier] : table)
        EXPECT_EQ(MessageCellProvider::reuseIdentifier(*message(stored, "read")), identifier) << stored;
}

TEST_F(MessageCellProviderTest, UnservableRowsBecomePlainCellsWithAnErrorLine) {
    platform::ui::TableView table;
    // This registration succeeds but yields a cell without the fill protocol, which sets up the
    // third failure below.
    table.registerCell("remoteUserMsg", [](const std::string&) { return platform::ui::TableViewCell::make(); });

    auto empty = message("", "read");
    empty->setUid("handler\\7");
    empty->setContent("private words");
    // The empty type is reported with its own message and not as an unregistered one.
    auto cell = MessageCellProvider::cellForMessage(table, empty, {0, 0}, {});
    EXPECT_EQ(cell->reuseIdentifier(), "CELL ID");
    const auto lines = logs->lines(LogLevel::ERROR, "****** Message type is empty!!!!!!!! ******** for message ID: ");
    ASSERT_EQ(lines.size(), 1u);
    // The uid alone, and of the text only its length.
    EXPECT_EQ(lines[0], "****** Message type is empty!!!!!!!! ******** for message ID: handler\\7 with text length 13");

    // This type is not registered with the table, so the lookup itself fails. The next case finds
    // a cell but cannot fill it, and the two have separate log lines.
    cell = MessageCellProvider::cellForMessage(table, message("userStructuredContentContainer", "read"), {0, 1}, {});
    EXPECT_EQ(cell->reuseIdentifier(), "CELL ID");
    EXPECT_EQ(logs->count(LogLevel::ERROR, "****** No cell is registered for message type"), 1u);

    cell = MessageCellProvider::cellForMessage(table, message("remoteUserMsg", "read"), {0, 2}, {});
    EXPECT_EQ(cell->reuseIdentifier(), "CELL ID");
    EXPECT_EQ(logs->count(LogLevel::ERROR, "****** UITableViewCell can't be casted to QVUITableViewCellDelegate!!"), 1u);
}

TEST_F(MessageCellProviderTest, MaskedMessageIsFilledByTheConsumerCellAndWired) {
    platform::ui::TableView table;
    table.registerCell("userMsg", [](const std::string& id) { return makeBubbleCell(id); });
    auto taps = std::make_shared<LabelTaps>();
    auto masked = message("userMsgMasked", "read");

    // The cell is registered as "userMsg", so finding it shows that the identifier was translated.
    // The message it receives is still the masked one.
    auto cell = MessageCellProvider::cellForMessage(table, masked, {0, 0}, {taps, {}, {}});
    auto bubbleCell = std::dynamic_pointer_cast<FakeBubbleCell>(cell);
    ASSERT_TRUE(bubbleCell);
    EXPECT_EQ(bubbleCell->fills, 1);
    EXPECT_EQ(bubbleCell->message, masked);
    EXPECT_FALSE(bubbleCell->showReceipt);  // no owner user
    EXPECT_EQ(bubbleCell->textLabel->delegate.lock(), taps);
}

using MessageTableViewCellTest = CellsTest;

TEST_F(MessageTableViewCellTest, OverlayTakesTheSideColoursAndNeverStacks) {
    auto& config = ScreenSettings::shared();
    // These settings are shared by the whole process, so the values are kept here and written back
    // at the end.
    const auto savedUser = std::pair{config.userBubbleLongPressOverlayColor, config.userBubbleLongPressOverlayAlpha};
    const auto savedRemote =
        std::pair{config.remoteUserBubbleLongPressOverlayColor, config.remoteUserBubbleLongPressOverlayAlpha};
    config.userBubbleLongPressOverlayColor = platform::ui::Color::white();
    config.userBubbleLongPressOverlayAlpha = 0.5F;

    const struct {
        std::string type;
        platform::ui::Color colour;
        // The consumer's case uses the white and 0.5 set above. The agent's settings are not
        // touched, so its case expects the values they already hold, black at 0.3.
        double alpha;
    } cases[] = {{"userMsg", platform::ui::Color::white(), 0.5}, {"remoteUserPhoto", platform::ui::Color::black(), 0.3}};
    for (const auto& c : cases) {
        auto cell = makeBubbleCell(c.type);
        cell->message = message(c.type, "read");
        cell->toggleOverlayView(false);  // nothing shown yet: nothing happens
        cell->toggleOverlayView(true);
        // The second call must not add another overlay: the bubble has 2 subviews, the label and
        // one overlay, where stacking would give 3.
        cell->toggleOverlayView(true);
        ASSERT_EQ(cell->bubbleView->subviews().size(), 2u) << c.type;
        const auto overlay = cell->bubbleView->subviews().back();
        EXPECT_EQ(overlay, cell->bubbleOverlayView);
        // The overlay covers the bubble in the bubble's own coordinates, so it starts at 0, 0 and
        // not at the bubble's position of 10, 5.
        EXPECT_EQ(overlay->frame(), (Rect{0, 0, 200, 40}));
        EXPECT_EQ(overlay->backgroundColor(), c.colour) << c.type;
        // The alpha setting is a float, and 0.3 as a float is not exactly 0.3 as a double, so an
        // exact comparison would fail.
        EXPECT_NEAR(overlay->alpha(), c.alpha, 1e-6) << c.type;
        cell->toggleOverlayView(false);
        EXPECT_EQ(cell->bubbleView->subviews().size(), 1u);
    }
    config.userBubbleLongPressOverlayColor = savedUser.first;
    config.userBubbleLongPressOverlayAlpha = savedUser.second;
    config.remoteUserBubbleLongPressOverlayColor = savedRemote.first;
    config.remoteUserBubbleLongPressOverlayAlpha = savedRemote.second;
}

TEST_F(MessageTableViewCellTest, NoOverlayWhenSwitchedOffOrWithoutMessage) {
    auto cell = makeBubbleCell("userMsg");
    // With no message there is no side whose colours could be used, so the request is ignored.
    cell->toggleOverlayView(true);
    EXPECT_EQ(cell->bubbleView->subviews().size(), 1u);
    ScreenSettings::shared().enableBubblesOverlayOnLongPress = false;
    // The message is set now, so the switch is the one thing left that can hold the overlay back.
    cell->message = message("userMsg", "read");
    cell->toggleOverlayView(true);
    EXPECT_EQ(cell->bubbleView->subviews().size(), 1u);
    EXPECT_FALSE(cell->bubbleOverlayView);
}

TEST_F(MessageTableViewCellTest, EveryDrawRebuildsTheOutlineWithOneBorderLayer) {
    auto cell = makeBubbleCell("userMsg");
    for (int i = 0; i < 3; ++i) cell->draw(cell->bounds());
    // The bubble grows from 200 to 250 wide between draws. An outline kept from before would cut
    // it off at the old width.
    cell->bubbleView->setFrame(Rect{10, 5, 250, 60});
    cell->draw(cell->bounds());
    const auto& sublayers = cell->bubbleView->layer()->sublayers();
    // Four draws have run by now, and a border added on each would be counted four times.
    EXPECT_EQ(std::count(sublayers.begin(), sublayers.end(), cell->bubbleBorderShape), 1);
    EXPECT_EQ(cell->bubbleView->layer()->mask(), cell->bubbleShape);
    ASSERT_TRUE(cell->bubbleShape->path());
    EXPECT_DOUBLE_EQ(cell->bubbleShape->path()->bounds().size.width, 250);

    // The base class has no outline of its own, so drawing it directly ends in a warning and not
    // in a failure.
    MessageTableViewCell base;
    base.draw(base.bounds());
    EXPECT_EQ(logs->count(LogLevel::WARNING, "This method should be overriden by the displaying cell!"), 1u);
}

}  // namespace
}  // namespace orvanta::testing
