/*
 * Checks the divider row for unread messages: its text, accessibility label, font and rounded
 * background. Colours are taken from the shared ScreenSettings when a cell is made, while the
 * corner radius is read at each draw, so of the two settings changed here only the radius reaches
 * an existing row. TearDown resets settings and application, as the tests change both.
 */
#include "cells/UnreadMessagesTableViewCell.h"
#include "CellsTestFixture.h"
#include "foundation/uikit/FontAdditions.h"
#include "platform/ui/app/Application.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::Color;
using platform::ui::TextStyle;

class UnreadDividerTest : public CellsTest {
protected:
    void TearDown() override {
        ScreenSettings::shared().reset();
        platform::ui::Application::shared().reset();
        CellsTest::TearDown();
    }
    static platform::ui::Font caption1() {
        return FontAdditions::qvPreferredFont(TextStyle::caption1, QVPreferredFontType::conversationFeed);
    }
};

TEST_F(UnreadDividerTest, FillsTextAccessibilityAndFontFollowingTextSize) {
    auto row = UnreadMessagesTableViewCell::make();
    EXPECT_EQ(row->reuseIdentifier(), "UnreadMessagesTableViewCell");
    for (const std::string text : {"3 unread messages", ""}) {
        row->setCell(CustomCellData(text, CustomCellData::CustomCellType::DividerCell));
        // A missing text would read as "?" and fail, so the empty string must be stored as a real,
        // empty value.
        EXPECT_EQ(row->label.lock()->text().value_or("?"), text);
        EXPECT_EQ(row->accessibilityLabel().value_or("?"), text);
    }
    EXPECT_EQ(row->label.lock()->font(), caption1());
    const auto before = row->label.lock()->font().pointSize();
    platform::ui::Application::shared().setPreferredContentSizeCategory(
        platform::ui::ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    EXPECT_GT(row->label.lock()->font().pointSize(), before);
    // caption1() is worked out again here, under the new text size, so it matches the grown font
    // and not the first one.
    EXPECT_EQ(row->label.lock()->font(), caption1());
}

TEST_F(UnreadDividerTest, RadiusFollowsSettingAtEachDrawColoursOnlyAtWake) {
    auto& config = ScreenSettings::shared();
    auto row = UnreadMessagesTableViewCell::make();
    const auto box = row->labelView.lock();
    EXPECT_EQ(box->backgroundColor(), config.unreadMessagesDividerBackgroundColor);
    EXPECT_EQ(row->label.lock()->textColor(), config.unreadMessagesDividerTextColor);
    row->draw(row->bounds());
    EXPECT_DOUBLE_EQ(box->layer()->cornerRadius(), 8.0);

    config.unreadMessagesCornersRadius = 3.5F;
    config.unreadMessagesDividerBackgroundColor = Color::white();
    row->draw(row->bounds());
    EXPECT_DOUBLE_EQ(box->layer()->cornerRadius(), 3.5);
    EXPECT_NE(box->backgroundColor(), Color::white());
    // A cell made after the change does take the white, which the existing box above must not
    // show.
    EXPECT_EQ(UnreadMessagesTableViewCell::make()->labelView.lock()->backgroundColor(), Color::white());
    EXPECT_EQ(logs->count(LogLevel::WARNING, "This method should be overriden"), 0u);
}

}  // namespace
}  // namespace orvanta::testing
