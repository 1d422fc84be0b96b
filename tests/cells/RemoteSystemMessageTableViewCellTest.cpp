/*
 * Fills one remote system message row twice and checks its avatar, its text and the outline drawn
 * round its bubble. The first fill shows the default avatar; the second runs after an image is put
 * into the shared ScreenSettings. The fixture saves that setting and puts it back, because the
 * settings object outlives each test.
 */
#include "cells/RemoteSystemMessageTableViewCell.h"
#include "CellsTestFixture.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::Color;
using platform::ui::Image;

class BrandCellTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        availableImages.insert("brandDefaultAvatar");
        saved = ScreenSettings::shared().brandAvatarImage;
    }
    void TearDown() override {
        ScreenSettings::shared().brandAvatarImage = saved;
        CellsTest::TearDown();
    }
    std::optional<Image> saved;
};

TEST_F(BrandCellTest, BrandAvatarTextNoLinksAndSpokenText) {
    const auto& config = ScreenSettings::shared();
    auto cell = RemoteSystemMessageTableViewCell::make("remoteSystemMsg");
    auto said = message("remoteSystemMsg", std::nullopt);
    said->setContent("Visit https://example.org");
    cell->setCellWithMessage(said, true);
    const auto icon = cell->remoteSystemIconImageView.lock();
    EXPECT_EQ(icon->image()->name(), "brandDefaultAvatar");
    EXPECT_EQ(icon->image()->renderingMode(), Image::RenderingMode::alwaysTemplate);
    EXPECT_EQ(icon->tintColor(), config.remoteUserAvatarIconColor);
    EXPECT_EQ(icon->backgroundColor(), config.remoteUserAvatarBackgroundColor);
    const auto text = cell->label.lock();
    EXPECT_EQ(text->text(), "Visit https://example.org");
    // The address in the text stays plain: with no checking types enabled, the label finds no
    // links.
    EXPECT_TRUE(text->links().empty());
    EXPECT_EQ(text->enabledTextCheckingTypes(), 0u);
    EXPECT_TRUE(text->isAccessibilityElement());
    EXPECT_NE(text->accessibilityLabel()->find("Visit https://example.org"), std::string::npos);

    ScreenSettings::shared().brandAvatarImage = Image::filled({8, 8}, Color::white()).withName("brand");
    cell->setCellWithMessage(said, true);
    EXPECT_EQ(icon->image()->name(), "brand");
    // The default image is a template that takes the tint colour; a configured image is not, so
    // the mode must change on the same view.
    EXPECT_EQ(icon->image()->renderingMode(), Image::RenderingMode::automatic);

    for (int i = 0; i < 3; ++i) cell->draw(cell->bounds());
    const auto& layers = cell->bubble.lock()->layer()->sublayers();
    // Three draws must leave the border layer in the bubble once, not once per draw.
    EXPECT_EQ(std::count(layers.begin(), layers.end(), cell->bubbleBorderShape), 1);
    EXPECT_DOUBLE_EQ(cell->bubbleBorderShape->lineWidth(), config.remoteUserBubbleBorderWidth);
}

}  // namespace
}  // namespace orvanta::testing
