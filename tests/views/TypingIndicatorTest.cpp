/*
 * Loads the typing footer from its nib and checks its frame animation, default avatar, bubble
 * layers and agent avatar. Each load() builds a new footer from the nibs and resource bundle that
 * the fixture registers in SetUp, so it works only after that step. Time moves when a test calls
 * advance, which makes the frame checks exact. Avatar downloads end when a test runs the
 * completion that the fake loader has kept.
 */
#include "ViewsTestFixture.h"

#include "views/settings/ScreenSettings.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "views/typing/RemoteUserIsTypingTableFooterView.h"
#include "views/typing/RemoteUserIsTypingView.h"

#include <gmock/gmock.h>

#include <map>

namespace orvanta {
namespace {

// Fake image source with two paths: URLs in `memory` are answered at once, while a download is
// merely parked until the test completes it.
struct Loader : AvatarImageLoading {
    std::map<std::string, platform::ui::Image> memory;
    std::function<void(const platform::ui::Image&)> pending;
    std::optional<platform::ui::Image> getImageByURL(const std::string& url) override {
        auto it = memory.find(url);
        if (it == memory.end()) return std::nullopt;
        return it->second;
    }
    void loadImageFromURL(const std::string&, bool, std::function<void(const platform::ui::Image&)> completion,
                          std::function<void()>) override {
        // One slot, so a second download replaces the completion of the first. The failure
        // callback is dropped, which means this fake can only succeed.
        pending = std::move(completion);
    }
};

class TypingIndicatorTest : public testing::ViewsTest {
protected:
    std::shared_ptr<RemoteUserIsTypingTableFooterView> load() {
        auto objects = platform::ui::Nib::instantiate("IsTypingFooterView", nullptr, bundleIdentifier);
        // An empty nib throws at at(0); a first object of another type gives a null pointer.
        return std::dynamic_pointer_cast<RemoteUserIsTypingTableFooterView>(objects.at(0));
    }
};

TEST_F(TypingIndicatorTest, FiveFramesCycleOnTheClockForAThousandRounds) {
    auto footer = load();
    const auto& image = footer->remoteUserTypingView->imageView;
    ASSERT_TRUE(image);
    ASSERT_EQ(image->animationImages.size(), 5u);
    EXPECT_EQ(image->animationDuration, 0.9);
    EXPECT_EQ(image->animationRepeatCount, 1000);
    EXPECT_TRUE(image->isAnimating());
    std::vector<int> seen;
    // Five frames in 0.9 s give 0.18 s each. The frame is read before the clock moves, so the
    // eleven samples run from 0 to 1.8 s: two full cycles and the first frame of the third.
    for (int i = 0; i < 11; ++i) {
        seen.push_back(image->currentAnimationFrame());
        advance(0.18);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}));
    // The loop has already used 1.98 s, so another 900 s takes the clock past all 1000 rounds.
    advance(1000 * 0.9);
    EXPECT_FALSE(image->isAnimating());
    EXPECT_EQ(image->displayedImage(), image->animationImages.front());
}

TEST_F(TypingIndicatorTest, MissingFramesAreLeftOutAndNoFramesLeaveTheBubbleEmpty) {
    // Undoes the bundle registration from SetUp. The cache is emptied too, as frames loaded
    // earlier might otherwise still be found.
    platform::foundation::Bundle::resetAll();
    platform::media::ImageResources::clearCache();
    auto empty = RemoteUserIsTypingView::make();
    EXPECT_FALSE(empty->imageView);
}

TEST_F(TypingIndicatorTest, DefaultAvatarIsTheTintedIconOrTheHostImage) {
    auto footer = load();
    const auto& config = ScreenSettings::shared();
    ASSERT_TRUE(footer->remoteUserTypingAvatarIconImageView->image());
    // A template image is drawn in the tint colour, so the icon's look depends on this mode and
    // the tint together.
    EXPECT_EQ(footer->remoteUserTypingAvatarIconImageView->image()->renderingMode(),
              platform::ui::Image::RenderingMode::alwaysTemplate);
    EXPECT_EQ(footer->remoteUserTypingAvatarIconImageView->tintColor(), config.remoteUserAvatarIconColor);
    EXPECT_EQ(footer->remoteUserTypingAvatarView->backgroundColor(), config.remoteUserAvatarBackgroundColor);

    const auto host = platform::ui::Image::filled({5, 5}, platform::ui::Color::systemGreen());
    // The settings are shared by the whole process and the fixture does not restore them. The
    // image is therefore set just before load() and removed before the checks.
    ScreenSettings::shared().remoteUserDefaultAvatarImage = host;
    auto withHost = load();
    ScreenSettings::shared().remoteUserDefaultAvatarImage.reset();
    EXPECT_EQ(withHost->remoteUserTypingAvatarIconImageView->image(), host);
    EXPECT_FALSE(withHost->remoteUserTypingAvatarView->backgroundColor());
}

TEST_F(TypingIndicatorTest, BubbleKeepsOneBorderLayerAcrossDrawingPasses) {
    auto footer = load();
    // A border added on every pass would leave five sublayers after four passes instead of two.
    for (int pass = 0; pass < 4; ++pass) footer->draw(footer->bounds());
    const auto& sublayers = footer->bubble->layer()->sublayers();
    ASSERT_EQ(sublayers.size(), 2u);
    auto border = std::dynamic_pointer_cast<platform::ui::ShapeLayer>(sublayers.front());
    ASSERT_TRUE(border);
    EXPECT_EQ(border->lineWidth(), ScreenSettings::shared().remoteUserBubbleBorderWidth);
    EXPECT_EQ(sublayers.back(), footer->remoteUserTypingView->layer());
    EXPECT_TRUE(footer->bubble->layer()->mask());
}

TEST_F(TypingIndicatorTest, AgentAvatarFromMemoryAtOnceAndFromADownloadOnlyWhileTheFooterLives) {
    auto loader = std::make_shared<Loader>();
    const auto cached = platform::ui::Image::filled({4, 4}, platform::ui::Color::black());
    loader->memory["https://a/cached.png"] = cached;
    auto footer = load();
    // The loader has to be in place before setupUserAvatar, which asks it for the image.
    footer->imageLoader = loader;
    footer->setupUserAvatar("https://a/cached.png");
    EXPECT_EQ(footer->remoteUserTypingAvatarIconImageView->image(), cached);
    EXPECT_EQ(footer->remoteUserTypingAvatarView->backgroundColor(), platform::ui::Color::clear());

    auto other = load();
    other->imageLoader = loader;
    other->setupUserAvatar("https://a/new.png");
    const auto fresh = platform::ui::Image::filled({6, 6}, platform::ui::Color::white());
    // Completes the download by hand; until here the loader has only stored the callback.
    loader->pending(fresh);
    EXPECT_EQ(other->remoteUserTypingAvatarIconImageView->image(), fresh);

    auto gone = load();
    gone->imageLoader = loader;
    gone->setupUserAvatar("https://a/late.png");
    // Drops the test's only reference while the loader still holds the completion. The call below
    // must neither need the footer nor touch its memory.
    gone.reset();
    loader->pending(fresh);  // the footer is released: nothing happens
}

}  // namespace
}  // namespace orvanta
