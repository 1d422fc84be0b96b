/*
 * Checks three kinds of system row: the local notice, the controller message and the conversation
 * separator. The tests change the shared ScreenSettings, make or fill a row, and read its labels,
 * colours and constraint constants back. Some settings act when the row is made and others at each
 * fill, so the order of setting, making and filling matters. The fixture puts the settings back
 * and resets the application, whose text size one test raises.
 */
#include "cells/LocalSystemMessageTableViewCell.h"
#include "CellsTestFixture.h"
#include "foundation/utilities/QVColor.h"
#include "platform/ui/app/Application.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::Color;

class SystemRowsTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        auto& c = ScreenSettings::shared();
        // TearDown reads this list by position: 0 is the system colour, 1 the controller colour, 2
        // the separator colour. Keep both in the same order.
        savedColours = {c.systemBubbleTextColor, c.controllerBubbleTextColor, c.conversationSeparatorTextColor};
        savedSwitches = {c.enableConversationSeparatorLine, c.enableConversationSeparatorTextMessage};
    }
    void TearDown() override {
        auto& c = ScreenSettings::shared();
        c.systemBubbleTextColor = savedColours[0];
        c.controllerBubbleTextColor = savedColours[1];
        c.conversationSeparatorTextColor = savedColours[2];
        c.enableConversationSeparatorLine = savedSwitches.first;
        c.enableConversationSeparatorTextMessage = savedSwitches.second;
        platform::ui::Application::shared().reset();
        CellsTest::TearDown();
    }
    std::vector<Color> savedColours;
    std::pair<bool, bool> savedSwitches;
};

TEST_F(SystemRowsTest, LocalAndControllerRowsTakeTheirOwnColours) {
    auto& config = ScreenSettings::shared();
    config.systemBubbleTextColor = Color::white();
    config.controllerBubbleTextColor = Color::black();

    auto local = LocalSystemMessageTableViewCell::make<LocalSystemMessageTableViewCell>("localSystemMsg");
    EXPECT_EQ(local->messageLabel.lock()->textColor(), Color::white());  // awake, before any fill
    auto notice = message("localSystemMsg", std::nullopt);
    notice->setContent("Welcome");
    local->setCellWithMessage(notice, true);
    EXPECT_EQ(local->messageLabel.lock()->text(), "Welcome");
    // The fill swaps the white taken from the settings for QVDarkGray2; the controller row below
    // keeps its configured black after its fill.
    EXPECT_EQ(local->messageLabel.lock()->textColor(), QVColor::QVDarkGray2());
    EXPECT_EQ(local->accessibilityLabel(), "Welcome");

    auto controller = LocalSystemMessageTableViewCell::make<ControllerMessageTableViewCell>("controllerMsg");
    EXPECT_EQ(controller->messageLabel.lock()->textColor(), Color::black());
    // No content is set here, so the row must turn the missing text into an empty string for both
    // the label and accessibility.
    auto blank = message("controllerMsg", std::nullopt);
    controller->setCellWithMessage(blank, false);
    EXPECT_EQ(controller->messageLabel.lock()->text(), "");
    EXPECT_EQ(controller->messageLabel.lock()->textColor(), Color::black());
    EXPECT_EQ(controller->accessibilityLabel(), "");
}

TEST_F(SystemRowsTest, SeparatorFollowsItsTwoSwitches) {
    auto& config = ScreenSettings::shared();
    config.conversationSeparatorTextColor = Color::white();
    // With the text on and the line off, the space below the line drops from 7 to 0; with the line
    // on and the text off, the space above the label drops from 5 to 0. With both off each
    // constant is 0.1, not 0.
    const struct {
        bool line, text;
        double top, bottom, below;
    } table[] = {{true, true, 5, 7, 7}, {true, false, 0, 7, 7}, {false, true, 5, 7, 0}, {false, false, 0.1, 0.1, 0.1}};
    auto row = LocalSystemMessageTableViewCell::make<SeperatorSystemMessageTableViewCell>("seperatorSystemMsg");
    for (const auto& c : table) {
        config.enableConversationSeparatorLine = c.line;
        config.enableConversationSeparatorTextMessage = c.text;
        auto shown = message("seperatorSystemMsg", std::nullopt);
        shown->setContent("Conversation ended");
        row->setCellWithMessage(shown, false);
        const auto label = row->messageLabel.lock();
        const auto line = row->separatorView.lock();
        EXPECT_EQ(line->isHidden(), !c.line);
        EXPECT_EQ(line->backgroundColor(), Color::white());
        EXPECT_EQ(label->textColor(), Color::white());
        EXPECT_EQ(label->text(), c.text ? "Conversation ended" : "");
        // Accessibility follows the text switch alone: a row showing just the line has nothing to
        // read out.
        EXPECT_EQ(row->isAccessibilityElement(), c.text);
        EXPECT_EQ(row->accessibilityElementsHidden, !c.text);
        EXPECT_DOUBLE_EQ(row->labelTopConstratint->constant(), c.top);
        EXPECT_DOUBLE_EQ(row->labelBottomConstratint->constant(), c.bottom);
        EXPECT_DOUBLE_EQ(row->separatorViewBottomConstratint->constant(), c.below);
    }
}

TEST_F(SystemRowsTest, TextSizeChangeReachesRowsOnScreen) {
    auto row = LocalSystemMessageTableViewCell::make<LocalSystemMessageTableViewCell>("localSystemMsg");
    const auto before = row->messageLabel.lock()->font().pointSize();
    platform::ui::Application::shared().setPreferredContentSizeCategory(
        platform::ui::ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    // The row is not filled again, so it must pick up the larger size from the application's
    // change by itself.
    EXPECT_GT(row->messageLabel.lock()->font().pointSize(), before);
}

}  // namespace
}  // namespace orvanta::testing
