/*
 * Checks the cell for messages from an agent: its avatar, its text with links, and the outline of
 * its bubble. The avatar tests run against a fake image cache that answers from memory or holds a
 * download until the test completes or fails it, so the order of arrival is under control. As
 * cells are reused, a download that ends after the cell has moved on must change nothing. The
 * remaining tests send taps and agent notifications, show texts of over a million characters, and
 * draw the bubble repeatedly.
 */
#include "cells/RemoteMessageTableViewCell.h"
#include "CellsTestFixture.h"
#include "foundation/constants/QVNotificationName.h"
#include "persistence/entities/QVUserEntity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controls/LinkDetection.h"
#include "platform/ui/views/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <map>

namespace orvanta::testing {
namespace {

using platform::ui::Color;
using platform::ui::Image;

// The image cache: a memory map and downloads the test finishes by hand.
struct FakeImageCache : AvatarImageLoading {
    // Pictures found here are returned at once; an address that is missing makes the lookup return
    // nullopt, and the cell then has to load it.
    std::map<std::string, Image> memory;
    std::vector<std::string> loads;
    // Only the callbacks of the latest load are kept, so a test that wants to finish an older one
    // must copy them before the next load starts.
    std::function<void(const Image&)> complete;
    std::function<void()> fail;
    std::optional<Image> getImageByURL(const std::string& url) override {
        auto it = memory.find(url);
        if (it == memory.end()) return std::nullopt;
        return it->second;
    }
    void loadImageFromURL(const std::string& url, bool encryptImage, std::function<void(const Image&)> completion,
                          std::function<void()> failure) override {
        // Avatars must be requested without encryption; a load that asks for it fails the running
        // test.
        EXPECT_FALSE(encryptImage);
        loads.push_back(url);
        complete = std::move(completion);
        fail = std::move(failure);
    }
};

// Counts avatar taps; the notice about updated content has to be implemented but plays no part in
// these tests.
struct Taps : MessageTableViewCellDelegate {
    int avatarTaps = 0;
    void avatarViewTapped(platform::ui::TableViewCell&) override { ++avatarTaps; }
    void messageContentWasUpdated(platform::ui::TableViewCell&, bool) override {}
};

// The pictures all look alike, so it is the name that tells the tests which one the cell is
// showing.
Image picture(const std::string& name) { return Image::filled({32, 32}, Color::white()).withName(name); }

class RemoteMessageCellTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        availableImages.insert("remoteUserAvatarIcon");
        cell = RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>("remoteUserMsg");
        // The fake is put in before the first message, so no test reaches a real download.
        // Clearing the default avatar makes the built-in icon the fallback until a test sets
        // another.
        cell->imageLoader = cache;
        cell->setCellWithDefaultAvatar(std::nullopt);
    }
    void TearDown() override {
        cell.reset();
        CellsTest::TearDown();
    }
    // An address of nullopt and one of "" are kept apart, since the cell has to treat both as
    // having no avatar.
    std::shared_ptr<QVMessageEntity> fromAgent(const std::string& uid, const std::optional<std::string>& avatarUrl) {
        auto agent = makeUser(uid);
        agent->setProfileImageURL(avatarUrl);
        auto made = message("remoteUserMsg", std::nullopt);
        made->setContent("Hello");
        made->setOwnerUser(agent);
        return made;
    }
    // Returns nullopt when there is no image at all, which a comparison with any name then fails.
    std::optional<std::string> iconName() const {
        const auto image = cell->remoteUserIconImageView.lock()->image();
        return image ? std::optional(image->name()) : std::nullopt;
    }
    // A background that was never set reads as black, so it cannot pass for the clear colour
    // expected behind a loaded avatar.
    Color avatarBackground() const { return cell->remoteUserView.lock()->backgroundColor().value_or(Color::black()); }

    std::shared_ptr<FakeImageCache> cache = std::make_shared<FakeImageCache>();
    std::shared_ptr<RemoteMessageTableViewCell> cell;
};

TEST_F(RemoteMessageCellTest, DefaultAvatarWithoutAUsableAddress) {
    const auto& config = ScreenSettings::shared();
    for (const auto& url : {std::optional<std::string>(), std::optional<std::string>("")}) {
        cell->setCellWithMessage(fromAgent("a1", url), true);
        EXPECT_EQ(iconName(), "remoteUserAvatarIcon");
        EXPECT_EQ(cell->remoteUserIconImageView.lock()->image()->renderingMode(), Image::RenderingMode::alwaysTemplate);
        EXPECT_EQ(cell->remoteUserIconImageView.lock()->tintColor(), config.remoteUserAvatarIconColor);
        EXPECT_EQ(avatarBackground(), config.remoteUserAvatarBackgroundColor);
    }
    // This message has no owner at all, a different path from an agent without an address; it must
    // fall back to the default avatar too.
    auto orphan = message("remoteUserMsg", std::nullopt);
    cell->setCellWithDefaultAvatar(picture("hostDefault"));
    cell->setCellWithMessage(orphan, false);
    EXPECT_EQ(iconName(), "hostDefault");
    // The host's picture keeps its own colours, whereas the built-in icon above is a template that
    // takes the configured tint.
    EXPECT_EQ(cell->remoteUserIconImageView.lock()->image()->renderingMode(), Image::RenderingMode::alwaysOriginal);
    EXPECT_EQ(avatarBackground(), config.remoteUserAvatarBackgroundColor);  // left as it was
    EXPECT_TRUE(cache->loads.empty());
}

TEST_F(RemoteMessageCellTest, AvatarFromMemoryFromALoadOrTheDefaultOnFailure) {
    // With the picture in memory, the avatar appears during setCellWithMessage and the list of
    // loads stays empty.
    cache->memory["https://cdn/a1.png"] = picture("a1");
    cell->setCellWithMessage(fromAgent("a1", "https://cdn/a1.png"), true);
    EXPECT_EQ(iconName(), "a1");
    EXPECT_EQ(avatarBackground(), Color::clear());
    EXPECT_TRUE(cache->loads.empty());

    // This address is not in memory, so the cell first shows the default icon and swaps it only
    // when the download completes.
    cell->setCellWithMessage(fromAgent("a2", "https://cdn/a2.png"), true);
    EXPECT_EQ(iconName(), "remoteUserAvatarIcon");  // while loading
    ASSERT_EQ(cache->loads, std::vector<std::string>{"https://cdn/a2.png"});
    cache->complete(picture("a2"));
    EXPECT_EQ(iconName(), "a2");
    EXPECT_EQ(avatarBackground(), Color::clear());

    cell->setCellWithMessage(fromAgent("a3", "https://cdn/a3.png"), true);
    // A failed load leaves the cell on the default icon rather than on a2, the avatar shown for
    // the message before.
    cache->fail();
    EXPECT_EQ(iconName(), "remoteUserAvatarIcon");
}

TEST_F(RemoteMessageCellTest, LateAvatarOfAnEarlierMessageIsDropped) {
    cell->setCellWithMessage(fromAgent("a1", "https://cdn/a1.png"), true);
    // The callbacks of the first message are copied so that they can be fired after the cell has
    // moved on to the second.
    auto lateFirst = cache->complete;
    auto lateFailure = cache->fail;
    cell->setCellWithDefaultAvatar(picture("hostDefault"));
    cell->setCellWithMessage(fromAgent("a2", std::nullopt), true);
    lateFirst(picture("a1"));
    EXPECT_EQ(iconName(), "hostDefault");
    // Changing the default first makes the check meaningful: if the late failure were accepted,
    // the icon would change to remoteUserAvatarIcon, while dropping it leaves hostDefault.
    cell->setCellWithDefaultAvatar(std::nullopt);
    lateFailure();
    EXPECT_EQ(iconName(), "hostDefault");

    cell->setCellWithMessage(fromAgent("a4", "https://cdn/a4.png"), true);
    auto late = cache->complete;
    cell.reset();
    // The callback outlives the cell, so it has to notice that the cell is gone before it uses it.
    late(picture("a4"));  // the cell is gone: nothing to touch
}

TEST_F(RemoteMessageCellTest, AvatarTapAndAgentDetails) {
    auto taps = std::make_shared<Taps>();
    cell->delegate = taps;
    auto& recognizer = *cell->remoteUserView.lock()->gestureRecognizers().at(0);
    recognizer.fire(platform::ui::GestureRecognizer::State::ended, {5, 5});
    EXPECT_EQ(taps->avatarTaps, 1);
    cell->delegate.reset();
    recognizer.fire(platform::ui::GestureRecognizer::State::ended, {5, 5});
    EXPECT_EQ(taps->avatarTaps, 1);
    // Both taps reached the handler, so the second was ignored for lack of a delegate and not
    // because the recognizer stopped working.
    EXPECT_EQ(logs->count(LogLevel::TRACE, "remoteUserViewTapped"), 2u);

    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // No message has been set yet, so the handler must cope with having no agent to compare with.
    center.post(QVNotificationName::AGENT_DETAILS_FETCHED);  // before any message
    auto shown = fromAgent("a1", std::nullopt);
    cell->setCellWithMessage(shown, true);
    // Placed in memory so that an accepted notification would show the new picture at once, with
    // no download to finish.
    cache->memory["https://cdn/new.png"] = picture("new");
    auto stranger = makeUser("other");
    stranger->setProfileImageURL(std::string("https://cdn/new.png"));
    // Three posts the cell must ignore: no object, a string instead of a user, and another user.
    // The stranger carries the new address, so a cell that took its details would show "new".
    center.post(QVNotificationName::AGENT_DETAILS_FETCHED);
    center.post(QVNotificationName::AGENT_DETAILS_FETCHED, std::string("a1"));
    center.post(QVNotificationName::AGENT_DETAILS_FETCHED, stranger);
    EXPECT_EQ(iconName(), "remoteUserAvatarIcon");
    shown->ownerUser()->setProfileImageURL(std::string("https://cdn/new.png"));
    // Only a post carrying the message's own agent makes the cell read the address again.
    center.post(QVNotificationName::AGENT_DETAILS_FETCHED, shown->ownerUser());
    EXPECT_EQ(iconName(), "new");
}

TEST_F(RemoteMessageCellTest, AVeryLongTextIsShownWithLinksFoundAtItsStart) {
    std::string link = "https://example.com/" + std::string(1024 * 1024, 'a');
    // The link is 20 characters of address plus 1,048,576 letters. The loop below adds 29
    // characters at a time and stops after 36,158 rounds, at 1,048,582.
    std::string words;
    while (words.size() < 1024 * 1024) words += "see https://example.com/help ";
    // The three texts have no link, one link running through the whole text, and very many short
    // links.
    for (const auto& text : {std::string(1024 * 1024, 'x'), link, words}) {
        auto shown = fromAgent("a1", std::nullopt);
        shown->setContent(text);
        cell->setCellWithMessage(shown, true);
        cell->layoutIfNeeded();
        cell->draw(cell->bounds());
        const auto label = cell->label.lock();
        EXPECT_EQ(label->text(), text);
        // Links are searched for only in the first part of the text, so none may end beyond that
        // limit, even when the address itself goes on.
        for (const auto& found : label->links()) EXPECT_LE(found.range.end(), platform::ui::maxDetectedCharacters);
        // The bubble holds the whole text, and a link at its start takes a tap.
        const auto layout = label->textLayout(label->bounds().width());
        EXPECT_FALSE(layout->truncated);
        // Ranges count UTF-16 units, so the text's length is measured in the same units; the last
        // line must end exactly where the text does.
        EXPECT_EQ(layout->lines.back().range.end(), platform::ui::utf16::length(text));
        EXPECT_GE(label->bounds().height(), layout->size.height);
        if (label->links().empty()) continue;
        const auto& first = label->links().front();
        // Glyph positions are relative to the text area and the line, so the tap point adds up
        // area, line and glyph. One extra unit each way puts it inside the glyph rather than on
        // its edge.
        const auto area = label->textRect(label->bounds(), 0);
        bool tapped = false;
        for (std::size_t i = 0; i < layout->lineCount() && !tapped; ++i) {
            for (const auto& glyph : layout->glyphs(i)) {
                // Looks for the glyph that starts the first link: index 4 in the repeated words,
                // after "see ", and index 0 in the long address.
                if (glyph.index != first.range.location) continue;
                const auto& line = layout->lines[i];
                EXPECT_EQ(label->linkAt({area.minX() + line.x + glyph.x + 1, area.minY() + line.y + 1}), first);
                tapped = true;
            }
        }
        // Without this, a link whose first glyph was never found would pass with no tap tried.
        EXPECT_TRUE(tapped);
    }
    // The cell still shows the repeated words, which do hold links; an empty list here would mean
    // the tap checks had been skipped for them.
    EXPECT_FALSE(cell->label.lock()->links().empty());
}

TEST_F(RemoteMessageCellTest, OutlineUsesTheCustomBorderAndNeverPilesUp) {
    const auto& config = ScreenSettings::shared();
    cell->setCellWithMessage(fromAgent("a1", std::nullopt), true);
    // Each draw has to replace the outline of the one before, so three draws still leave a single
    // layer.
    for (int i = 0; i < 3; ++i) cell->draw(cell->bounds());
    const auto bubble = cell->bubble.lock();
    ASSERT_EQ(cell->sublayers.size(), 1u);
    const auto& layers = bubble->layer()->sublayers();
    // Counts in the bubble's own layer as well, since the cell's list could hold one outline while
    // old ones stayed on screen.
    EXPECT_EQ(std::count_if(layers.begin(), layers.end(),
                            [](const auto& layer) { return std::dynamic_pointer_cast<platform::ui::ShapeLayer>(layer) != nullptr; }),
              1);
    EXPECT_DOUBLE_EQ(cell->sublayers[0]->lineWidth(), config.remoteUserBubbleBorderWidth);
    EXPECT_EQ(cell->sublayers[0]->strokeColor(), config.remoteUserBubbleBorderColor);
    const auto size = bubble->frame().size;
    // The point lies half a unit in from the left and bottom edges. A rounded corner would leave
    // it out: with a radius of 10 it would be about 13.4 from the corner's centre.
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::ui::ShapeLayer>(bubble->layer()->mask())->path()->contains(
        {0.5, size.height - 0.5}));  // square bottom left

    // The custom values take the place of the settings at the next draw, without setting the
    // message again.
    cell->customBorderWitdh = 3;
    cell->customBorderColor = Color::white();
    cell->draw(cell->bounds());
    EXPECT_DOUBLE_EQ(cell->sublayers.at(0)->lineWidth(), 3);
    EXPECT_EQ(cell->sublayers.at(0)->strokeColor(), Color::white());

    ASSERT_TRUE(cell->accessibilityElements);
    EXPECT_EQ(cell->accessibilityElements->size(), 2u);
    EXPECT_EQ(cell->accessibilityElements->at(0), cell->label.lock());
    EXPECT_EQ(cell->label.lock()->linkAttributes.foregroundColor, config.remoteUserBubbleLinkColor);
}

}  // namespace
}  // namespace orvanta::testing
