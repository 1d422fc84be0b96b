#include "ConversationScreenFixture.h"

#include "cells/MessageTableViewCell.h"
#include "foundation/settings/CoreSettings.h"
#include "views/MessagingViewIdentifiers.h"
#include "views/controls/QVScrollButton.h"
#include "views/settings/ScreenSettings.h"

#include <gmock/gmock.h>

#include <set>

namespace orvanta::testing {
namespace {

using IndexPath = platform::store::IndexPath;

class ListTest : public ConversationScreenTest {
protected:
    // A conversation of forty of the consumer's messages, shown at its bottom.
    std::shared_ptr<QVConversationEntity> showFortyMessages() {
        auto conversation = makeConversation();
        for (int i = 0; i < 40; ++i) userMessage(conversation, 10 + i, kNow - 3000 + i * 60);
        save();
        show();
        return conversation;
    }
    // The same, dragged up to its top, which puts its last cell out of view.
    std::shared_ptr<QVConversationEntity> showScrolledUp() {
        auto conversation = showFortyMessages();
        screen->tableView()->simulateDrag({0, 0});
        advance(0.5);
        return conversation;
    }
};

constexpr double kDay = 86400;

// Every row the table shows is the row the list answers: the batches added up.
#define EXPECT_TABLE_FOLLOWS_LIST()                 \
    do {                                            \
        EXPECT_EQ(tableCounts(), listCounts());     \
        screen->tableView()->layoutIfNeeded();      \
    } while (0)

TEST_F(ListTest, StoreChangesBecomeBatchesThatAddUp) {
    auto conversation = makeConversation();
    for (int i = 0; i < 30; ++i) userMessage(conversation, 10 + i, kNow - 3000 + i * 60);
    save();
    show();
    ASSERT_EQ(tableCounts(), std::vector<int>{30});

    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<int> counts;
    };
    std::shared_ptr<QVMessageEntity> latest;
    const std::vector<Case> cases = {
        {"new message at the bottom",
         [&] { latest = agentMessage(conversation, 40, kNow + 10); },
         {31}},
        {"status change in place", [&] { latest->setStatus(Status::read); }, {31}},
        {"history arriving above",
         [&] {
             for (int i = 0; i < 3; ++i) userMessage(conversation, 5 + i, kNow - 3500 + i);
         },
         {34}},
        {"a day section added",
         [&] {
             agentMessage(conversation, 41, kNow + kDay);
         },
         {34, 1}},
        {"history in an earlier day", [&] { userMessage(conversation, 1, kNow - 3 * kDay); }, {1, 34, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_NO_THROW(save());
        ASSERT_NO_THROW(runUntilIdle());
        EXPECT_EQ(tableCounts(), c.counts);
        EXPECT_TABLE_FOLLOWS_LIST();
    }
}

TEST_F(ListTest, AMoveAfterASectionChangeIsADeleteAndAnInsert) {
    using ChangeType = platform::store::FetchedResultsChangeType;
    auto conversation = makeConversation();
    for (int i = 0; i < 5; ++i) userMessage(conversation, 10 + i, kNow - 3000 + i * 60);
    save();
    show();
    auto& list = *screen->qvFetchedResultsController;
    screen->sectionsDidChange = true;
    screen->qvFetchedControllerWillChangeContent(list);
    // Ignored: equal paths, and changes without the paths they need.
    screen->qvFetchedControllerDidChangeObject(list, nullptr, IndexPath{0, 1}, ChangeType::Move, IndexPath{0, 1});
    screen->qvFetchedControllerDidChangeObject(list, nullptr, std::nullopt, ChangeType::Move, IndexPath{0, 1});
    screen->qvFetchedControllerDidChangeObject(list, nullptr, std::nullopt, ChangeType::Update, std::nullopt);
    screen->qvFetchedControllerDidChangeObject(list, nullptr, std::nullopt, ChangeType::Insert, std::nullopt);
    EXPECT_TRUE(screen->sectionsDidChange);
    screen->qvFetchedControllerDidChangeObject(list, nullptr, IndexPath{0, 0}, ChangeType::Move, IndexPath{0, 2});
    EXPECT_FALSE(screen->sectionsDidChange) << "the move after a section change cleared the flag";
    screen->qvFetchedControllerDidChangeObject(list, nullptr, IndexPath{0, 3}, ChangeType::Move, IndexPath{0, 4});
    EXPECT_NO_THROW(screen->qvFetchedControllerDidChangeContent(list));
    EXPECT_NO_THROW(runUntilIdle());
    EXPECT_TRUE(screen->addedMessages.empty());
    EXPECT_TABLE_FOLLOWS_LIST();
}

TEST_F(ListTest, AnIncomingMessageAtTheBottomIsFollowed) {
    auto conversation = showFortyMessages();
    auto table = screen->tableView();
    ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());
    agentMessage(conversation, 60, kNow + 5);
    save();
    runUntilIdle();
    advance(0.5);
    EXPECT_TRUE(screen->isAtLeastOneLastCellVisible()) << "the table scrolled to the new row";
    EXPECT_FALSE(screen->scrollButton()->isShown);
    EXPECT_TRUE(screen->unseenMessagesHandler.separatorUnseenMessages.empty())
        << "a message that arrives in view is not unseen";
    const auto reports = readReports();
    ASSERT_EQ(reports.size(), 1U) << "the new agent message in view is reported read";
}

TEST_F(ListTest, AMessageArrivingWhileScrolledUpGetsTheDividerAndTheButton) {
    auto conversation = showScrolledUp();
    auto table = screen->tableView();
    ASSERT_FALSE(screen->isAtLeastOneLastCellVisible());
    ASSERT_TRUE(screen->scrollButton()->isShown);
    const auto offset = table->contentOffset().y;
    auto arriving = agentMessage(conversation, 70, kNow + 5);
    save();
    runUntilIdle();
    advance(0.5);
    EXPECT_EQ(table->contentOffset().y, offset) << "the reader's place is kept";
    ASSERT_EQ(screen->unseenMessagesHandler.separatorUnseenMessages.size(), 1U);
    ASSERT_TRUE(screen->dividerObject);
    EXPECT_EQ(screen->dividerObject->text, "1 unread message");
    auto divider = screen->qvFetchedResultsController->indexPath(screen->dividerObject);
    auto message = screen->qvFetchedResultsController->indexPath(arriving);
    ASSERT_TRUE(divider && message);
    EXPECT_EQ(divider->row + 1, message->row);
    EXPECT_TRUE(screen->scrollButton()->isBadgeShown());
    EXPECT_TABLE_FOLLOWS_LIST();

    // A tap on the button goes to the first unseen message.
    screen->QVScrollButtonDidPress();
    runUntilIdle();
    advance(0.5);
    const auto rows = table->indexPathsForVisibleRows();
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), platform::ui::IndexPath{message->section, message->row}) != rows.end());
}

// A message's row names its message, wherever the table lays it out: the row under the unread
// divider moves up when the divider goes, and its cell still names the same message; the row that
// takes its old place names another, and the divider's row names none.
TEST_F(ListTest, AMessagesRowNamesItsMessageWhenTheDividerAboveItGoes) {
    auto conversation = showScrolledUp();
    auto table = screen->tableView();
    auto& list = *screen->qvFetchedResultsController;
    auto arriving = agentMessage(conversation, 70, kNow + 5);
    auto next = agentMessage(conversation, 71, kNow + 6);
    save();
    runUntilIdle();
    advance(0.5);
    ASSERT_TRUE(screen->dividerObject);
    // The identifier of the cell the table draws at the row, brought into view.
    const auto named = [&](IndexPath path) -> std::optional<std::string> {
        const platform::ui::IndexPath row{path.section, path.row};
        table->scrollToRow(row, platform::ui::TableViewScrollPosition::middle, false);
        runUntilIdle();
        table->layoutIfNeeded();
        const auto cell = table->cellForRow(row);
        return cell ? cell->accessibilityIdentifier : std::optional<std::string>("(not drawn)");
    };
    const auto divider = list.indexPath(screen->dividerObject);
    const auto before = list.indexPath(arriving);
    ASSERT_TRUE(divider && before);
    EXPECT_EQ(named(*divider), std::nullopt);
    const auto first = named(*before);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind(MessagingViewIdentifiers::messageRowPrefix, 0), 0U) << *first;
    const auto second = named(*list.indexPath(next));
    EXPECT_NE(second, first);

    screen->removeUnreadDividerCell();
    runUntilIdle();
    advance(0.5);
    ASSERT_FALSE(screen->dividerObject);
    const auto after = list.indexPath(arriving);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->row, before->row - 1);
    EXPECT_EQ(named(*after), first);
    EXPECT_EQ(named(*before), second);
    EXPECT_TABLE_FOLLOWS_LIST();
}

TEST_F(ListTest, AnAgentBurstWhileScrolledUpKeepsOneDividerThatCountsEveryMessageWithoutAWarning) {
    auto conversation = showScrolledUp();
    auto table = screen->tableView();
    auto& list = *screen->qvFetchedResultsController;
    ASSERT_FALSE(screen->isAtLeastOneLastCellVisible());
    logs->clear();

    // Each message is stored, then, as the engine tells a live one, handed to the screen; a
    // history fetch's reach the screen through the list alone.
    std::vector<std::shared_ptr<QVMessageEntity>> arrived;
    const auto arrive = [&](int count, bool told) {
        for (int i = 0; i < count; ++i) {
            const auto sequence = 100 + static_cast<std::int64_t>(arrived.size());
            arrived.push_back(agentMessage(conversation, sequence, kNow + 5 + static_cast<double>(sequence)));
            save();
            if (told) screen->didReceive({arrived.back()}, conversation);
            runUntilIdle();
        }
        advance(0.5);
    };
    // The divider's row as the list holds it and as the table draws it.
    const auto dividerRow = [&] {
        EXPECT_TRUE(screen->dividerObject);
        const auto divider = screen->dividerObject ? list.indexPath(screen->dividerObject) : std::nullopt;
        EXPECT_TRUE(divider);
        return divider.value_or(IndexPath{0, 0});
    };
    const auto drawnDividerText = [&] {
        const auto divider = dividerRow();
        table->layoutIfNeeded();
        const auto cell = table->cellForRow({divider.section, divider.row});
        return cell ? cell->accessibilityLabel() : std::string("(not drawn)");
    };

    arrive(50, true);
    std::size_t warnings = 0;
    for (const auto& record : logs->records()) {
        if (record.level < LogLevel::WARNING) continue;
        if (++warnings <= 3) ADD_FAILURE() << record.text;
    }
    EXPECT_EQ(warnings, 0U);
    EXPECT_EQ(screen->unseenMessagesHandler.separatorUnseenMessages.size(), 50U);
    EXPECT_EQ(screen->dividerObject->text, "50 unread messages");
    const auto oldest = list.indexPath(arrived.front());
    ASSERT_TRUE(oldest);
    EXPECT_EQ(dividerRow().row + 1, oldest->row) << "directly above the first unseen message";
    int customRows = 0;
    for (int row = 0; row < list.numberOfRowsInSection(oldest->section); ++row)
        if (list.object({oldest->section, row}).isCustomObject()) ++customRows;
    EXPECT_EQ(customRows, 1);
    EXPECT_TABLE_FOLLOWS_LIST();

    // With the divider in view and the newest rows below it, its drawn count follows the rows
    // that come.
    const auto divider = dividerRow();
    table->scrollToRow({divider.section, divider.row}, platform::ui::TableViewScrollPosition::top, false);
    screen->savePosition();
    advance(0.5);
    ASSERT_FALSE(screen->isAtLeastOneLastCellVisible());
    ASSERT_EQ(drawnDividerText(), "50 unread messages");
    arrive(10, false);
    EXPECT_EQ(drawnDividerText(), "60 unread messages");
    EXPECT_TABLE_FOLLOWS_LIST();
}

// The divider names one message in the singular and more in the plural, as it counts them while
// they come, in its text and in the row drawn for it.
TEST_F(ListTest, TheDividerSaysOneMessageInTheSingularAndMoreInThePlural) {
    auto conversation = showScrolledUp();
    auto table = screen->tableView();
    auto& list = *screen->qvFetchedResultsController;
    ASSERT_FALSE(screen->isAtLeastOneLastCellVisible());
    const struct {
        int arriving;  // agent messages that come before the divider is read
        const char* text;
    } counts[] = {{1, "1 unread message"}, {1, "2 unread messages"}, {9, "11 unread messages"}, {10, "21 unread messages"}};
    std::int64_t sequence = 100;
    for (const auto& each : counts) {
        SCOPED_TRACE(each.text);
        for (int i = 0; i < each.arriving; ++i) {
            ++sequence;
            auto message = agentMessage(conversation, sequence, kNow + static_cast<double>(sequence));
            save();
            screen->didReceive({message}, conversation);
            runUntilIdle();
        }
        advance(0.5);
        ASSERT_TRUE(screen->dividerObject);
        EXPECT_EQ(screen->dividerObject->text, each.text);
        const auto divider = list.indexPath(screen->dividerObject);
        ASSERT_TRUE(divider);
        table->scrollToRow({divider->section, divider->row}, platform::ui::TableViewScrollPosition::top, false);
        screen->savePosition();
        table->layoutIfNeeded();
        const auto cell = table->cellForRow({divider->section, divider->row});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->accessibilityLabel(), each.text);
    }
}

TEST_F(ListTest, OpeningWithUnreadAgentMessagesPlacesTheDividerAndReportsThemOnce) {
    auto conversation = makeConversation();
    for (int i = 0; i < 30; ++i) userMessage(conversation, 10 + i, kNow - 7200 + i * 60);
    agentMessage(conversation, 50, kNow - 3000, Status::read);
    std::vector<std::shared_ptr<QVMessageEntity>> unread;
    for (int i = 0; i < 3; ++i) unread.push_back(agentMessage(conversation, 51 + i, kNow - 2000 + i * 60));
    save();
    network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(0);
    show();
    ASSERT_TRUE(screen->dividerObject);
    EXPECT_EQ(screen->dividerObject->text, "3 unread messages");
    auto divider = screen->qvFetchedResultsController->indexPath(screen->dividerObject);
    auto oldest = screen->qvFetchedResultsController->indexPath(unread.front());
    ASSERT_TRUE(divider && oldest);
    EXPECT_EQ(divider->row + 1, oldest->row) << "directly above the oldest unread one";
    const auto visible = screen->tableView()->indexPathsForVisibleRows();
    EXPECT_TRUE(std::find(visible.begin(), visible.end(), platform::ui::IndexPath{divider->section, divider->row}) !=
                visible.end());
    auto cell = screen->tableView()->cellForRow({divider->section, divider->row});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessibilityLabel(), "3 unread messages");

    runUntilIdle();
    const auto reports = readReports();
    ASSERT_EQ(reports.size(), 1U) << "one READ report for the conversation";
    EXPECT_THAT(reports.front(), ::testing::UnorderedElementsAre(51, 52, 53))
        << "a read message is not reported again";
    for (const auto& message : unread) EXPECT_EQ(message->status(), Status::read);
    EXPECT_TABLE_FOLLOWS_LIST();
    // Scrolling over them again reports nothing new.
    screen->tableView()->setContentOffset({0, 0});
    runUntilIdle();
    EXPECT_EQ(readReports().size(), 1U);
}

// A READ that did not pass is sent again by the report queue after the back-off's first wait;
// another pass over the visible rows meanwhile does not report it twice.
TEST_F(ListTest, AFailedReadReportIsSentAgainAfterTheBackOffAndNotByTheNextPass) {
    auto conversation = makeConversation();
    auto message = agentMessage(conversation, 5, kNow - 60);
    save();
    network->sendAnswers.push_back(FakeNetworkConnection::fail(102));
    show();
    runUntilIdle();
    EXPECT_EQ(readReports().size(), 1U);
    EXPECT_NE(message->status(), Status::read);
    network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(0);
    screen->markVisibleMessagesRead();
    runUntilIdle();
    EXPECT_EQ(readReports().size(), 1U);
    advance(3.0);
    runUntilIdle();
    EXPECT_EQ(readReports().size(), 2U);
    EXPECT_EQ(message->status(), Status::read);
}

// Every status report the transport was asked to send, in order: "<status> <sequences>".
std::vector<std::string> statusReports(const FakeNetworkConnection& network) {
    std::vector<std::string> out;
    for (const auto& sent : network.sent) {
        const auto event = sent.envelope["body"]["event"];
        if (event.value("type", "") != "AcceptStatusEvent") continue;
        out.push_back(event["status"].get<std::string>() + " " + event["sequenceList"].dump());
    }
    return out;
}

// Agent message B was accepted while the screen was away; A arrived and its ACCEPT keeps failing
// (503). The screen opens on both: the READ of A waits behind A's ACCEPT, joined with B's. The
// ACCEPT ends after its tries and takes A out of the READ: only B becomes read, so the screen's
// next pass over the rows asks A again, and A's ACCEPT goes before its READ.
TEST_F(ListTest, AMessageTakenOutOfAReadIsNotMarkedReadAndItsAcceptGoesBeforeItsRead) {
    auto conversation = makeConversation();
    auto b = agentMessage(conversation, 5, kNow - 120, Status::accepted);
    auto a = agentMessage(conversation, 6, kNow - 60);
    save();
    const auto unavailable = DictRequestResults::error(makeRefusedAnswerError(503));
    for (int attempt = 0; attempt < 5; ++attempt) network->sendAnswers.push_back(unavailable);
    network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(0);
    handler().updateMessagePublishStatus(conversation, {a}, std::nullopt,
                                         ZEMConversationHandler::MessagePublishStatus::Accepted, nullptr, nullptr);
    runUntilIdle();
    show();
    runUntilIdle();
    EXPECT_EQ(statusReports(*network), (std::vector<std::string>{"ACCEPT [6]"}));
    EXPECT_NE(a->status(), Status::read);
    for (const double wait : {3.0, 6.0, 12.0, 24.0}) {
        advance(wait);
        runUntilIdle();
    }
    EXPECT_EQ(statusReports(*network), (std::vector<std::string>{"ACCEPT [6]", "ACCEPT [6]", "ACCEPT [6]", "ACCEPT [6]",
                                                                 "ACCEPT [6]", "READ [5]", "ACCEPT [6]", "READ [6]"}));
    EXPECT_EQ(b->status(), Status::read);
    EXPECT_EQ(a->status(), Status::read);
    EXPECT_EQ(a->reportState(), std::nullopt);
}

// A message whose reports the back end refused for good (its READ, or its ACCEPT before it) is
// not read: nothing was sent for it. The next pass over the rows does not ask it again.
TEST_F(ListTest, AMessageWhoseReportsWereRefusedForGoodStaysUnreadAndIsNotAskedAgain) {
    struct Case {
        const char* name;
        const char* refused;  // the report the back end refuses
        long status;
    };
    const Case cases[] = {{"READ 400", "READ", 400}, {"READ 404", "READ", 404}, {"ACCEPT 400", "ACCEPT", 400}};
    std::int64_t sequence = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network->sent.clear();
        auto conversation =
            makeConversation("C-" + std::to_string(sequence), kBrandID, "H-" + std::to_string(sequence));
        auto message = agentMessage(conversation, ++sequence, kNow - 60);
        save();
        network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(0);
        const auto refusal = DictRequestResults::error(makeRefusedAnswerError(c.status));
        if (std::string(c.refused) == "ACCEPT") {
            network->sendAnswers.push_back(refusal);
            handler().updateMessagePublishStatus(conversation, {message}, std::nullopt,
                                                 ZEMConversationHandler::MessagePublishStatus::Accepted, nullptr,
                                                 nullptr);
            runUntilIdle();
        } else {
            message->setStatus(Status::accepted);
            save();
            network->sendAnswers.push_back(refusal);
        }
        show();
        runUntilIdle();
        const auto before = statusReports(*network);
        ASSERT_EQ(before.size(), 1u) << ::testing::PrintToString(before);
        EXPECT_EQ(before.front(), std::string(c.refused) + " [" + std::to_string(sequence) + "]");
        EXPECT_EQ(message->reportState(), QVMessageEntity::ReportState::refused);

        for (int pass = 0; pass < 2; ++pass) {
            screen->markVisibleMessagesRead();
            runUntilIdle();
        }
        EXPECT_EQ(statusReports(*network), before);
        EXPECT_NE(message->status(), Status::read);
        // The next case opens on a conversation of its own.
        dismiss();
        screen.reset();
        context->deleteObject(conversation);
        save();
        runUntilIdle();
    }
}

TEST_F(ListTest, ReadReceiptQueueRules) {
    // The back end answers each report, so the next one of the conversation can leave.
    network->standingSendAnswer = FakeNetworkConnection::ok(nlohmann::json::object());
    auto conversation = makeConversation();
    auto other = makeConversation(std::string("C2"), kBrandID, "H2");
    auto mine = userMessage(conversation, 1, kNow - 100);
    mine->setStatus(Status::distributed);
    auto a = agentMessage(conversation, 2, kNow - 90);
    auto b = agentMessage(other, 3, kNow - 80);
    auto alreadyRead = agentMessage(conversation, 4, kNow - 70, Status::read);
    save();
    screen = makeScreen();
    // Not visible: queued, not published.
    screen->updateMessagesReadStatus(conversation, {mine, a, a, b, alreadyRead});
    EXPECT_EQ(screen->updateRead.size(), 2U) << "a once and b; never the user's own or read ones";
    // Handed over again while queued: not queued twice.
    screen->updateMessagesReadStatus(conversation, {a});
    EXPECT_EQ(screen->updateRead.size(), 2U);
    EXPECT_TRUE(readReports().empty());
    // In the background nothing is queued.
    screen->isAppInForeground = false;
    screen->updateMessagesReadStatus(conversation, {a});
    EXPECT_EQ(screen->updateRead.size(), 2U);
    screen->isAppInForeground = true;
    // Presenting another screen (an image viewer) counts as visible.
    auto viewer = std::make_shared<platform::ui::ViewController>();
    root->present(screen, false);
    runUntilIdle();
    const auto before = readReports().size();
    screen->isVisible = false;
    // Messages not reported yet: a message the queue holds twice is reported once.
    auto c = agentMessage(conversation, 5, kNow - 60);
    auto d = agentMessage(other, 6, kNow - 50);
    save();
    runUntilIdle();
    screen->updateRead = {c, c, d};
    screen->present(viewer, false);
    runUntilIdle();
    screen->publishReadStatus();
    EXPECT_TRUE(screen->updateRead.empty());
    runUntilIdle();
    const auto reports = readReports();
    ASSERT_EQ(reports.size(), before + 2) << "one report per conversation";
    std::set<std::vector<std::int64_t>> lists(reports.begin() + static_cast<long>(before), reports.end());
    EXPECT_EQ(lists, (std::set<std::vector<std::int64_t>>{{5}, {6}}));
}

TEST_F(ListTest, ConversationsToDisplay) {
    struct Case {
        unsigned maxPrevious;
        int presented;
        bool increase;
        std::size_t available;
        std::size_t expected;
    };
    const Case cases[] = {
        {2, 0, false, 5, 2}, {2, 2, true, 5, 3}, {0, 0, false, 5, 0}, {0, 0, true, 5, 1},
        {2, 4, false, 5, 4}, {5, 0, false, 3, 3},
    };
    std::vector<std::shared_ptr<QVConversationEntity>> conversations;
    for (int i = 0; i < 5; ++i)
        conversations.push_back(makeConversation("C" + std::to_string(i), kBrandID, "H" + std::to_string(i)));
    screen = makeScreen();
    const auto saved = CoreSettings::shared().maxPreviousConversationToPresent;
    for (const auto& c : cases) {
        CoreSettings::shared().maxPreviousConversationToPresent = c.maxPrevious;
        screen->numberOfPresentedConversations = c.presented;
        std::vector<std::shared_ptr<QVConversationEntity>> from(conversations.begin(),
                                                                conversations.begin() + static_cast<long>(c.available));
        const auto ids = screen->qvFetchedControllerGetConversationIDsToDisplay(from, c.increase);
        EXPECT_EQ(ids.size(), c.expected) << c.maxPrevious << " " << c.presented << " " << c.increase;
        EXPECT_EQ(screen->numberOfPresentedConversations, static_cast<int>(c.expected));
        if (!ids.empty()) {
            EXPECT_EQ(ids.front(), "H0");
        }
    }
    CoreSettings::shared().maxPreviousConversationToPresent = saved;
}

TEST_F(ListTest, DividerSwitchedOffStillCountsAndUpdatesTheButton) {
    ScreenSettings::shared().unreadMessagesDividerEnabled = false;
    auto conversation = makeConversation();
    for (int i = 0; i < 40; ++i) agentMessage(conversation, 10 + i, kNow - 3000 + i * 60);
    save();
    screen = makeScreen();
    screen->isVisible = false;
    show();
    EXPECT_FALSE(screen->dividerObject);
    EXPECT_FALSE(screen->unseenMessagesHandler.separatorUnseenMessages.empty());
    ScreenSettings::shared().unreadMessagesDividerEnabled = true;
}

TEST_F(ListTest, BackgroundForgetsUnseenMessagesAndForegroundRebuildsThem) {
    auto conversation = makeConversation();
    for (int i = 0; i < 3; ++i) agentMessage(conversation, 10 + i, kNow - 300 + i * 60);
    save();
    screen = makeScreen();
    show();
    ASSERT_TRUE(screen->dividerObject);
    platform::foundation::NotificationCenter::defaultCenter().post(
        platform::ui::notifications::ApplicationWillResignActive);
    EXPECT_FALSE(screen->dividerObject);
    EXPECT_TRUE(screen->unseenMessagesHandler.separatorUnseenMessages.empty());
    EXPECT_EQ(screen->unseenMessagesHandler.badgeUnseenMessagesCounter, 0);
    EXPECT_TABLE_FOLLOWS_LIST();
}

}  // namespace
}  // namespace orvanta::testing
