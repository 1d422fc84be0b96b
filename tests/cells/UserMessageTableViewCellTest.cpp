/*
 * Checks the row for the user's own messages: its receipt text or checkmark, the error mark, the
 * bubble outline, fonts and accessibility. Messages go through setCellWithMessage on a reused cell
 * and the views are read back, with advance() moving time on to reach the delayed "sending" text.
 * isReadReceiptTextMode chooses between receipt text and checkmarks, so a test sets it before the
 * fill. The fixture restores the settings and resets the application after each test.
 */
#include "cells/UserMessageTableViewCell.h"
#include "foundation/settings/CoreSettings.h"
#include "CellsTestFixture.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/app/Application.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using Status = QVMessageEntity::MessageStatus;

class UserMessageCellTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        auto& c = ScreenSettings::shared();
        savedTextMode = c.isReadReceiptTextMode;
        savedFont = CoreSettings::shared().customFontNameConversationFeed;
        cell = UserMessageTableViewCell::make<UserMessageTableViewCell>("userMsg");
    }
    void TearDown() override {
        auto& c = ScreenSettings::shared();
        c.isReadReceiptTextMode = savedTextMode;
        CoreSettings::shared().customFontNameConversationFeed = savedFont;
        // The cell goes first, so it is no longer there to react when the application's text size
        // is reset.
        cell.reset();
        platform::ui::Application::shared().reset();
        CellsTest::TearDown();
    }
    std::shared_ptr<QVMessageEntity> sent(const std::optional<std::string>& status, const std::string& text = "hi") {
        auto made = message("userMsg", status);
        made->setContent(text);
        made->setTimestamp(platform::foundation::Date::now());
        return made;
    }
    // A label without text and one with empty text both read as "" here.
    std::string receiptText() const { return cell->readReceiptLabel.lock()->text().value_or(""); }
    static std::string sendingText() {
        return LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextSending);
    }

    std::shared_ptr<UserMessageTableViewCell> cell;
    bool savedTextMode = true;
    std::optional<std::string> savedFont;
};

TEST_F(UserMessageCellTest, ErrorModeShowsTheMarkCarryingTheMessageUntilTheNextFill) {
    ScreenSettings::shared().isReadReceiptTextMode = false;
    // "lost" and a missing status must end in the same error display as "error" itself.
    for (const std::optional<std::string>& status : {std::optional<std::string>("error"), std::optional<std::string>("lost"),
                                                     std::optional<std::string>()}) {
        // A read message first puts a checkmark in place; without it the later check that the
        // image is gone would prove nothing.
        cell->setCellWithMessage(sent("read"), true);
        ASSERT_TRUE(cell->checkmarks.lock()->image());
        auto failed = sent(status);
        cell->setCellWithMessage(failed, true);
        const auto error = cell->errorView.lock();
        EXPECT_FALSE(error->isHidden()) << status.value_or("<none>");
        EXPECT_TRUE(error->isAccessibilityElement());
        EXPECT_EQ(error->associatedMessage, failed);
        EXPECT_TRUE(cell->readReceiptLabel.lock()->isHidden());
        EXPECT_FALSE(cell->checkmarks.lock()->image());

        cell->setCellWithMessage(sent("distributed"), true);
        // The reused cell must also let go of the failed message, or the mark would stay tied to a
        // message the row no longer shows.
        EXPECT_TRUE(error->isHidden());
        EXPECT_FALSE(error->isAccessibilityElement());
        EXPECT_FALSE(error->associatedMessage);
    }
}

TEST_F(UserMessageCellTest, PendingMessageReadsSendingAfterFiveSeconds) {
    auto pending = sent("pending");
    cell->setCellWithMessage(pending, false);
    EXPECT_TRUE(cell->readReceiptLabel.lock()->isHidden());  // not ours, yet the text and timer still run
    EXPECT_EQ(receiptText(), "");
    // 4.9 seconds after the fill is still too early; the next 0.2 brings the total to 5.1 and
    // passes the five-second limit.
    advance(4.9);
    EXPECT_EQ(receiptText(), "");
    advance(0.2);
    EXPECT_EQ(receiptText(), sendingText());

    // Filled again later: "sending" at once; a fresh message within the delay keeps its text.
    cell->setCellWithMessage(sent("distributed"), true);
    // This message has already waited out its 5.1 seconds, so the refill shows the text with no
    // second delay.
    cell->setCellWithMessage(pending, true);
    EXPECT_EQ(receiptText(), sendingText());

    auto young = sent("created");
    cell->setCellWithMessage(young, true);
    advance(2.0);
    cell->setCellWithMessage(young, true);
    EXPECT_EQ(receiptText(), "");

    // Delivered meanwhile: the wait is forgotten and starts afresh when pending again.
    young->setStatusRaw(std::string("distributed"));
    cell->setCellWithMessage(young, true);
    EXPECT_FALSE(young->requestedToShowSendingState);
    // By the end of this step 12 seconds have passed since the first fill, yet the check must find
    // a delivered message and leave the text alone.
    advance(10.0);
    EXPECT_NE(receiptText(), sendingText());
}

TEST_F(UserMessageCellTest, SendingCheckLeavesAReusedOrGoneCellAlone) {
    auto pending = sent("pending");
    cell->setCellWithMessage(pending, true);
    auto other = sent("read");
    cell->setCellWithMessage(other, true);
    // The wait started for the first message runs out here, after the cell has gone on to another,
    // whose receipt text must stay.
    advance(6.0);
    EXPECT_EQ(receiptText(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextRead));

    auto orphan = sent("pending");
    cell->setCellWithMessage(orphan, true);
    cell.reset();
    advance(6.0);  // must not touch the destroyed cell
    cell = UserMessageTableViewCell::make<UserMessageTableViewCell>("userMsg");
}

TEST_F(UserMessageCellTest, CheckmarkModeNeverShowsAnotherMessagesMark) {
    ScreenSettings::shared().isReadReceiptTextMode = false;
    cell->setCellWithMessage(sent("read"), false);
    const auto checks = cell->checkmarks.lock();
    EXPECT_FALSE(checks->isHidden());  // whatever showReceipt says
    EXPECT_EQ(checks->image()->name(), "received");
    EXPECT_EQ(checks->accessibilityLabel(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextRead));
    EXPECT_EQ(checks->tintColor(), ScreenSettings::shared().checkmarkReadColor);
    EXPECT_TRUE(cell->readReceiptLabel.lock()->isHidden());

    cell->setCellWithMessage(sent("pending"), true);
    // A pending message has no mark, so the fill must clear the image and its spoken label while
    // the view itself stays visible.
    EXPECT_FALSE(checks->image());
    EXPECT_FALSE(checks->accessibilityLabel());
    EXPECT_FALSE(checks->isHidden());
    EXPECT_FALSE(sent("pending")->requestedToShowSendingState);
}

TEST_F(UserMessageCellTest, OutlineKeepsOneBorderLayerAndSquareBottomRight) {
    for (int i = 0; i < 4; ++i) cell->draw(cell->bounds());
    const auto bubble = cell->bubble.lock();
    const auto& layers = bubble->layer()->sublayers();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), cell->bubbleBorderShape), 1);
    // Being first in the sublayer list puts the border behind the layers that follow it.
    EXPECT_EQ(layers.front(), cell->bubbleBorderShape);
    EXPECT_EQ(cell->sublayers.size(), 1u);
    EXPECT_EQ(bubble->layer()->mask(), cell->bubbleShape);
    EXPECT_EQ(cell->bubbleBorderShape->strokeColor(), ScreenSettings::shared().userBubbleBorderColor);
    // The bottom-right corner is square: the outline reaches the corner point itself.
    const auto size = bubble->frame().size;
    // Half a point in from the corner lies inside the path at the bottom right, but outside it at
    // the bottom left, where the corner is rounded away.
    EXPECT_TRUE(cell->bubbleShape->path()->contains({size.width - 0.5, size.height - 0.5}));
    EXPECT_FALSE(cell->bubbleShape->path()->contains({0.5, size.height - 0.5}));
}

TEST_F(UserMessageCellTest, LabelLinksAccessibilityAndFonts) {
    // A made-up font name: the labels must still get usable fonts that grow when the text size
    // changes.
    CoreSettings::shared().customFontNameConversationFeed = "Nope";
    auto masked = message("userMsgMasked", "read");
    masked->setContent("see example.org");
    masked->setTimestamp(platform::foundation::Date::now());
    cell->setCellWithMessage(masked, true);
    const auto text = cell->label.lock();
    EXPECT_EQ(text->text(), "see example.org");
    EXPECT_EQ(text->linkAttributes.foregroundColor, ScreenSettings::shared().userBubbleLinkColor);
    EXPECT_DOUBLE_EQ(text->lineHeightMultiple, -1.0);
    EXPECT_FALSE(text->displayText().isEmpty());
    // A plain label with the same font and text serves as the measure: at a width of 180 both must
    // need the same size, despite the line height multiple of -1.
    const auto natural = platform::ui::AttributedLabel::make();
    natural->setFont(text->font());
    natural->setText(text->text());
    EXPECT_EQ(text->sizeThatFits({180, 1000}), natural->sizeThatFits({180, 1000}));  // no squashed lines

    ASSERT_TRUE(cell->accessibilityElements);
    const std::vector<std::shared_ptr<platform::ui::View>> order = {
        text, cell->errorView.lock(), cell->checkmarks.lock(), cell->readReceiptLabel.lock(), cell->timeStampLabel.lock()};
    // The order is what a screen reader steps through, from the message text to its time.
    EXPECT_EQ(*cell->accessibilityElements, order);
    EXPECT_FALSE(text->accessibilityLabel().value_or("").empty());
    EXPECT_EQ(cell->timeStampLabel.lock()->text(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::nowTimestamp));

    const auto before = text->font().pointSize();
    platform::ui::Application::shared().setPreferredContentSizeCategory(
        platform::ui::ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    EXPECT_GT(text->font().pointSize(), before);
    EXPECT_GT(cell->readReceiptLabel.lock()->font().pointSize(), 0);
}

}  // namespace
}  // namespace orvanta::testing
