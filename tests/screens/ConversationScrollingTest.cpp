#include "ConversationScreenFixture.h"

#include "cells/RemoteMessageTableViewCell.h"
#include "platform/ui/app/UiNotifications.h"
#include "views/composer/InputTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/toast/Toast.h"
#include "views/toast/Toaster.h"

#include <gmock/gmock.h>

#include <map>

namespace orvanta::testing {
namespace {

using ScrollingTest = ConversationScreenTest;

TEST_F(ScrollingTest, SavingTruncatesAndRestoringClamps) {
    auto conversation = makeConversation();
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    const double maxY = table->contentSize().height - table->frame().size.height;
    ASSERT_GT(maxY, 200);
    const double whole = std::trunc(maxY);

    struct Case {
        double offset;
        double saved;
        bool atBottom;
    };
    const Case cases[] = {
        {-30, 0, false},                 // pulled beyond the top
        {100, 100, false},
        {whole - 0.1, whole - 0.1, false},  // 99.9 against 100: not at the end
        {whole + 0.4, whole + 0.4, true},   // whole points decide
    };
    for (const auto& c : cases) {
        table->setContentOffset({0, c.offset});
        screen->savePosition();
        ASSERT_TRUE(screen->lastContentOffset);
        EXPECT_DOUBLE_EQ(screen->lastContentOffset->y, c.saved) << c.offset;
        EXPECT_EQ(screen->isScrolledToBottom, c.atBottom) << c.offset;
    }

    // Restoring: a saved place above the new maximum comes back as the maximum.
    screen->isScrolledToBottom = false;
    screen->lastContentOffset = platform::ui::Point{0, maxY + 500};
    screen->scrollToLastPosition(false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, maxY);
    screen->lastContentOffset = platform::ui::Point{0, 120};
    screen->scrollToLastPosition(false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 120) << "the saved place is not consumed";
    screen->scrollToLastPosition(false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 120);
    // At the bottom the saved offset is ignored.
    screen->isScrolledToBottom = true;
    screen->scrollToLastPosition(false);
    runUntilIdle();
    EXPECT_TRUE(screen->isAtLeastOneLastCellVisible());
}

TEST_F(ScrollingTest, AnEmptyTableCountsAsAtTheEnd) {
    show();
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
    EXPECT_TRUE(screen->isAtLeastOneLastCellVisible());
    screen->scrollToBottom(true);
    EXPECT_NO_THROW(runUntilIdle());
}

TEST_F(ScrollingTest, TheButtonShowsWhenTheLastThreeRowsAreOutOfSight) {
    auto conversation = makeConversation();
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    auto button = screen->scrollButton();
    ASSERT_FALSE(button->isShown);
    table->simulateDrag({0, 0});
    advance(0.2);
    EXPECT_FALSE(button->isShown) << "the decision waits 0.3 s";
    advance(0.2);
    EXPECT_TRUE(button->isShown);
    // The button rests on the composer, wherever the content is.
    EXPECT_DOUBLE_EQ(button->frame().origin.y + button->frame().size.height +
                         screen->userInputView()->frame().size.height,
                     table->contentOffset().y + table->frame().size.height);
    // Without unseen messages a tap goes to the bottom.
    screen->QVScrollButtonDidPress();
    runUntilIdle();
    advance(0.5);
    EXPECT_TRUE(screen->isAtLeastOneLastCellVisible());
    advance(0.5);
    EXPECT_FALSE(button->isShown);
    EXPECT_EQ(screen->unseenMessagesHandler.badgeUnseenMessagesCounter, 0);
}

// A list that fits on the screen but not under a banner's room, shown at its end: the banner
// comes and the newest message stays in view under it, not pushed below the list's foot.
TEST_F(ScrollingTest, ABannerKeepsInViewTheEndOfAListThatFitsOnlyWithoutIt) {
    auto conversation = makeConversation();
    for (int i = 1; i <= 3; ++i) agentMessage(conversation, i, kNow - 100 + i, Status::read);
    save();
    show();
    auto table = screen->tableView();
    const double content = table->contentSize().height;
    ASSERT_GT(content, 0);
    // Room for the content and a little more, less than a banner takes.
    auto frame = screen->view()->frame();
    frame.size.height = content + 10;
    screen->view()->setFrame(frame);
    runUntilIdle();
    table->setContentOffset({0, -table->adjustedContentInset().top});
    screen->connectionStateChanged(ConnectionState::failed);
    runUntilIdle();
    advance(0.5);
    ASSERT_GT(table->contentInset().top, 10) << "a banner is up";
    const int section = table->numberOfSections() - 1;
    const auto last = table->rectForRow({section, table->numberOfRows(section) - 1});
    EXPECT_LE(last.maxY(), table->contentOffset().y + table->bounds().height() + 0.5);
}

// A banner on its way out (the connection is back) stays out of view, above what the list shows,
// while the list moves under it: scrolled up meanwhile, the list shows none of it, neither across
// its middle nor by its lower edge at its top.
TEST_F(ScrollingTest, ABannerOnItsWayOutStaysOutOfViewWhileTheListMoves) {
    auto conversation = makeConversation();
    for (int i = 1; i <= 40; ++i) agentMessage(conversation, i, kNow - 1000 + i, Status::read);
    save();
    show();
    auto table = screen->tableView();
    screen->connectionStateChanged(ConnectionState::failed);
    runUntilIdle();
    advance(0.5);
    const auto banners = [&table] {
        std::vector<std::shared_ptr<Toast>> found;
        for (const auto& subview : table->subviews())
            if (auto banner = std::dynamic_pointer_cast<Toast>(subview)) found.push_back(banner);
        return found;
    };
    ASSERT_EQ(banners().size(), 1u);
    const auto shown = [&table](const Toast& banner) { return banner.frame().intersects(table->bounds()); };
    ASSERT_TRUE(shown(*banners().front()));
    screen->connectionStateChanged(ConnectionState::connected);
    runUntilIdle();
    // Up by a row, then by half a screen, while it slides out.
    for (const double up : {10.0, table->bounds().height() / 2}) {
        SCOPED_TRACE(up);
        table->setContentOffset({0, table->contentOffset().y - up});
        runUntilIdle();
        advance(0.05);
        for (const auto& banner : banners()) EXPECT_FALSE(shown(*banner)) << banner->frame().minY() << " " << table->bounds().minY();
    }
    advance(1.0);
    EXPECT_TRUE(banners().empty());
}

TEST_F(ScrollingTest, TheButtonFollowsAFlingWhileTheListStillMoves) {
    auto conversation = makeConversation();
    for (int i = 0; i < 200; ++i) userMessage(conversation, 10 + i, kNow - 20000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    auto button = screen->scrollButton();
    // Rows measured on the way change the content's height: the end is read at every step.
    const auto bottom = [&] { return table->contentSize().height - table->frame().size.height; };
    ASSERT_GT(bottom(), 4000);
    // One second of a fling up into the history, 60 events: the button shows before it stops.
    for (int i = 0; i < 60; ++i) {
        table->setContentOffset({0, bottom() - 1000 - i * 50});
        advance(1.0 / 60);
        if (i == 30) {
            EXPECT_TRUE(button->isShown) << "half a second into the fling";
        }
    }
    // A fling back down that keeps moving at the end: the button hides while it still moves.
    for (int i = 0; i < 60; ++i) {
        table->setContentOffset({0, std::min(bottom() - (i % 2), bottom() - 4000 + i * 200)});
        advance(1.0 / 60);
        if (i == 45) {
            EXPECT_TRUE(screen->isAtLeastOneLastCellVisible());
            EXPECT_FALSE(button->isShown) << "the end came into view a while ago";
        }
    }
    // The last event of a fling is decided too.
    table->setContentOffset({0, bottom() - 3000});
    advance(0.35);
    EXPECT_TRUE(button->isShown);
}

TEST_F(ScrollingTest, AccessibilityFocusMovesToTheLastAgentRow) {
    auto conversation = makeConversation();
    userMessage(conversation, 1, kNow - 100);
    save();
    show();
    platform::ui::Accessibility::clearPosted();
    screen->moveAccessibilityFocusToTheLastCell<RemoteMessageTableViewCell>(0.5);
    advance(0.6);
    EXPECT_TRUE(platform::ui::Accessibility::posted().empty()) << "the last row is the user's own";

    agentMessage(conversation, 2, kNow - 50);
    save();
    runUntilIdle();
    advance(0.5);
    platform::ui::Accessibility::clearPosted();
    screen->moveAccessibilityFocusToTheLastCell<RemoteMessageTableViewCell>(0.5);
    advance(0.4);
    EXPECT_TRUE(platform::ui::Accessibility::posted().empty());
    advance(0.2);
    ASSERT_EQ(platform::ui::Accessibility::posted().size(), 1U);
    EXPECT_EQ(platform::ui::Accessibility::posted().front().notification,
              platform::ui::AccessibilityNotification::layoutChanged);
}

// Brought to the end of the list, by scrollToBottom or by the keyboard's change of frame, the last
// row is whole in view when it fits in the table, and shows its end (its time and checkmarks)
// when it is taller than the table, whatever the position each asks for.
TEST_F(ScrollingTest, TheLastRowIsBroughtInWholeOrByItsEnd) {
    auto conversation = makeConversation();
    for (int i = 0; i < 30; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "The parcel was due on Monday and it has not come yet. ";
    auto last = makeMessage(conversation, "Where is my order?", Type::user, kNow - 100, 100);
    last->setStatus(Status::read);
    save();
    show();
    auto table = screen->tableView();
    const std::function<void()> roads[] = {
        [this] { screen->scrollToBottom(false); },
        [] {
            platform::foundation::NotificationCenter::defaultCenter().post(platform::foundation::Notification{
                platform::ui::notifications::KeyboardWillChangeFrame,
                {},
                {{platform::ui::notifications::KeyboardFrameEndUserInfoKey, platform::ui::Rect{0, 480, 320, 0}}}});
        },
    };
    for (const bool tall : {false, true}) {
        if (tall) {
            last->setContent(longText);
            save();
            runUntilIdle();
        }
        for (std::size_t road = 0; road < std::size(roads); ++road) {
            SCOPED_TRACE(std::string(tall ? "tall" : "short") + " row, road " + std::to_string(road));
            table->setContentOffset({0, 0});
            roads[road]();
            runUntilIdle();
            advance(0.5);
            const int section = table->numberOfSections() - 1;
            const auto row = table->rectForRow({section, table->numberOfRows(section) - 1});
            const double top = table->contentOffset().y;
            const double bottom = top + table->bounds().height();
            ASSERT_EQ(row.height() > table->bounds().height(), tall) << row.height();
            EXPECT_LE(row.maxY(), bottom + 1e-6);
            if (tall) {
                EXPECT_NEAR(row.maxY(), bottom, 1e-6);
            } else {
                EXPECT_GE(row.minY(), top - 1e-6);
            }
        }
    }
}

// A reader scrolled up into the history, with or without a banner over the list, and two agent
// texts arriving: the rows they were reading stay where they were on screen; the unread separator
// and the scroll button tell of what arrived. The list had followed an earlier text to its end, so
// a place not kept sends it back there.
struct KeptPlaceCase {
    const char* name;
    enum class Banner { none, offHours, failedConnection } banner;
    // The banner comes before the reader scrolls up (else after: its room changes under them).
    bool bannerFirst;
    // A finger's drag, or the list moved by its offset alone (a host's page key).
    bool drag;
    friend void PrintTo(const KeptPlaceCase& c, std::ostream* os) { *os << c.name; }
};

class KeptPlaceTest : public ScrollingTest, public ::testing::WithParamInterface<KeptPlaceCase> {};

TEST_P(KeptPlaceTest, AReaderScrolledUpKeepsTheirPlaceWhenTextsArrive) {
    const auto& c = GetParam();
    auto conversation = makeConversation();
    for (int i = 0; i < 40; ++i) {
        if (i % 2) {
            agentMessage(conversation, 10 + i, kNow - 6000 + i * 60, Status::read);
        } else {
            userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
        }
    }
    save();
    show();
    auto table = screen->tableView();
    // As the engine delivers a text: stored, then told to the screen.
    const auto arrive = [&](std::int64_t sequence) {
        auto message = agentMessage(conversation, sequence, kNow - 100 + sequence);
        save();
        ZEMManager::instance().didReceive({message}, conversation);
        runUntilIdle();
        advance(1);
    };
    arrive(60);
    ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());

    const auto raiseBanner = [&] {
        if (c.banner == KeptPlaceCase::Banner::offHours) {
            screen->shouldUpdateOffHours(platform::foundation::Date(kNow + 3600));
        } else if (c.banner == KeptPlaceCase::Banner::failedConnection) {
            screen->connectionStateChanged(ConnectionState::failed);
        }
        runUntilIdle();
        advance(1);
        if (c.banner != KeptPlaceCase::Banner::none) {
            ASSERT_GT(table->contentInset().top, 0) << "the banner is up";
        }
    };
    if (c.bannerFirst) raiseBanner();
    const platform::ui::Point up{0, table->contentOffset().y - 300};
    if (c.drag) {
        table->simulateDrag(up);
    } else {
        table->setContentOffset(up);
    }
    advance(1);
    if (!c.bannerFirst) raiseBanner();
    ASSERT_TRUE(screen->scrollButton()->isShown);

    // Where each message in view is drawn, from the top of the list's frame.
    const auto drawnAt = [&] {
        table->layoutIfNeeded();
        std::map<std::int64_t, double> out;
        for (const auto& path : table->indexPathsForVisibleRows()) {
            if (auto message = screen->qvFetchedResultsController->object({path.section, path.row}).message())
                out[message->sequence().value_or(-1)] = table->rectForRow(path).minY() - table->contentOffset().y;
        }
        return out;
    };
    const auto reading = drawnAt();
    ASSERT_GE(reading.size(), 5u);

    arrive(61);
    arrive(62);

    const auto now = drawnAt();
    for (const auto& [sequence, y] : reading) {
        ASSERT_TRUE(now.contains(sequence)) << "message " << sequence << " left the screen";
        EXPECT_NEAR(now.at(sequence), y, 0.5) << "message " << sequence;
    }
    ASSERT_TRUE(screen->dividerObject);
    EXPECT_EQ(screen->dividerObject->text, LanguagesManager::localizedFormat(QVLanguagesKeys::unreadMessages, {"2"}));
    EXPECT_TRUE(screen->scrollButton()->isShown);
    EXPECT_TRUE(screen->scrollButton()->isBadgeShown());
    EXPECT_EQ(screen->scrollButton()->badgeLabel->text(), "2");
}

using Banner = KeptPlaceCase::Banner;
INSTANTIATE_TEST_SUITE_P(Banners, KeptPlaceTest,
                         ::testing::Values(KeptPlaceCase{"NoBannerDrag", Banner::none, true, true},
                                           KeptPlaceCase{"NoBannerOffset", Banner::none, true, false},
                                           KeptPlaceCase{"OffHoursDrag", Banner::offHours, true, true},
                                           KeptPlaceCase{"OffHoursOffset", Banner::offHours, true, false},
                                           KeptPlaceCase{"OffHoursAfterTheScroll", Banner::offHours, false, false},
                                           KeptPlaceCase{"FailedConnectionAfterTheScroll", Banner::failedConnection,
                                                         false, true}),
                         [](const ::testing::TestParamInfo<KeptPlaceCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvanta::testing
