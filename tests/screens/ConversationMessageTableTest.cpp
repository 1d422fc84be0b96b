/*
 * Checks how the conversation screen's message table measures, titles and draws its rows against
 * real stored messages. Tests save messages, show the screen, then call the table callbacks on the
 * screen directly or let the list react to a change, and compare cached heights, day headers, the
 * typing footer and the cell classes. Row heights live in a map on the screen, keyed by message,
 * while header titles depend on the fixture's clock and the shared screen settings. Messages are
 * saved before the screen is shown, since unsaved ones have no height key.
 */
#include "ConversationScreenFixture.h"

#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "cells/LocalSystemMessageTableViewCell.h"
#include "cells/MessageCellProvider.h"
#include "cells/RemoteMessageSecureFormTableViewCell.h"
#include "cells/RemoteMessageTableViewCell.h"
#include "cells/RemoteSystemMessageTableViewCell.h"
#include "cells/UserMessageTableViewCell.h"
#include "cells/UserPhotoTableViewCell.h"
#include "cells/linkpreview/RemoteMessageLinkPreviewTableViewCell.h"
#include "cells/linkpreview/UserMessageLinkPreviewTableViewCell.h"
#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "screens/conversation/ConversationMessageTable.h"
#include "views/controls/ChatSeparatorView.h"
#include "views/settings/ScreenSettings.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace orvanta::testing {
namespace {

class MessageTableTest : public ConversationScreenTest {
protected:
    // A message two days ago and one today, on screen: two day sections.
    void showMessagesOnTwoDays() {
        auto conversation = makeConversation();
        // 2 * 86400 seconds is 48 hours back, far enough to land in another day section whatever
        // the time of day at kNow.
        userMessage(conversation, 1, kNow - 2 * 86400);
        userMessage(conversation, 2, kNow - 10);
        save();
        show();
    }
};
using platform::ui::TableView;

// A host's adapter that chooses the look: the table's colour and the agents' default avatar.
class AppearanceAdapter : public UIAdapterDelegate {
public:
    // Switches the whole adapter off: when false, respondsToSelector refuses both selectors
    // although the getters below would still return values.
    bool answers = true;
    // Records who asked, as plain pointers that own nothing; they are compared by address while
    // the screen is still alive.
    std::vector<ConversationParamProtocol*> avatarQueries;
    bool respondsToSelector(Selector selector) const override {
        return answers && (selector == Selector::getTableViewBackgroundColor ||
                           selector == Selector::getDefaultRecepientAvatarImage);
    }
    std::optional<platform::ui::Color> getTableViewBackgroundColor(ConversationParamProtocol&) override {
        return platform::ui::Color::fromRgb255(12, 34, 56);
    }
    std::optional<platform::ui::Image> getDefaultRecepientAvatarImage(ConversationParamProtocol& query) override {
        avatarQueries.push_back(&query);
        // The name is what the test recognises the image by after it has travelled to a cell.
        return platform::ui::Image::filled({8, 8}, platform::ui::Color::black()).withName("hostDefault");
    }
};

TEST_F(MessageTableTest, RowHeightsAreCachedByMessageAndDroppedWhenItChanges) {
    auto conversation = makeConversation();
    auto first = userMessage(conversation, 1, kNow - 120);
    auto second = userMessage(conversation, 2, kNow - 60);
    save();
    show();
    auto table = screen->tableView();
    const platform::ui::IndexPath row0{0, 0};
    const platform::ui::IndexPath row1{0, 1};
    // Both messages must share one day section, otherwise row0 and row1 would not point at them.
    ASSERT_EQ(tableCounts(), std::vector<int>{2});
    const auto key = ConversationMessageTable::heightKey(*first);
    ASSERT_TRUE(key);

    // A cell made by hand and tied to no message: the cached height can come from its frame alone,
    // and the key from the row's index path.
    auto cell = platform::ui::TableViewCell::make(platform::ui::TableViewCellStyle::standard, "x");
    cell->setFrame({0, 0, 320, 77});
    screen->willDisplayCell(*table, *cell, row0);
    EXPECT_EQ(screen->rowsHeights.at(*key), 77);
    EXPECT_EQ(screen->estimatedHeightForRow(*table, row0), 77);
    // The later height wins.
    cell->setFrame({0, 0, 320, 91});
    screen->didEndDisplayingCell(*table, *cell, row0);
    EXPECT_EQ(screen->estimatedHeightForRow(*table, row0), 91);
    // A row never seen is estimated by the table.
    screen->rowsHeights.erase(*ConversationMessageTable::heightKey(*second));
    EXPECT_EQ(screen->estimatedHeightForRow(*table, row1), TableView::automaticDimension);

    // The message changes: the stale height goes; what is cached again is the redrawn row's.
    first->setContent(std::string("edited, and so a new height"));
    save();
    // The list reacts to the saved change in queued work, which has to run before the cache is
    // read.
    runUntilIdle();
    EXPECT_NE(screen->estimatedHeightForRow(*table, row0), 91);
    // Whether the row has been measured again by now is left open; an entry may be absent, but it
    // must not hold the old 91.
    if (screen->rowsHeights.contains(*key)) {
        EXPECT_NE(screen->rowsHeights.at(*key), 91);
    }

    // What the list reports of a changed message drops its entry, and no other.
    screen->rowsHeights[*key] = 91;
    screen->rowsHeights["other"] = 33;
    screen->messageTableRole().objectChanged(first);
    EXPECT_FALSE(screen->rowsHeights.contains(*key));
    EXPECT_TRUE(screen->rowsHeights.contains("other"));

    // A refetch forgets every height (rows shown again are measured again).
    screen->rowsHeights["stale"] = 12;
    screen->refetchTableViewData(false);
    EXPECT_FALSE(screen->rowsHeights.contains("stale"));
}

TEST_F(MessageTableTest, UnsavedAndPreviewMessagesAreNeverCached) {
    auto conversation = makeConversation();
    save();
    // Made but not yet saved, so it has no key; the save further down covers this message as well
    // as the preview.
    auto unsaved = makeMessage(conversation, "draft", Type::user, kNow, 3);
    EXPECT_EQ(ConversationMessageTable::heightKey(*unsaved), std::nullopt);
    auto preview = makeMessage(conversation, "https://example.com", Type::userLinkPreview, kNow, 4);
    save();
    // Unlike the draft, the preview stays without a key after saving: its type rules it out, not
    // its saved state.
    EXPECT_EQ(ConversationMessageTable::heightKey(*preview), std::nullopt);
    EXPECT_TRUE(ConversationMessageTable::heightKey(*unsaved));  // saved now
}

// The footer gone, nothing of its room stays under the list: the newest message is the list's foot.
TEST_F(MessageTableTest, TypingFooterShowsThenLeavesNoRoomUnderTheList) {
    makeConversation();
    save();
    show();
    auto table = screen->tableView();
    // Starting from a zero inset, a bottom value seen later must have been added by the footer
    // code.
    table->setContentInset({0, 0, 0, 0});

    screen->remoteUserTyping = true;
    // Setting the flag is not enough for this test: the footer is built or removed when this
    // method reads it.
    screen->configureTableFooterView();
    auto footer = table->tableFooterView();
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->isAccessibilityElement());
    EXPECT_EQ(footer->accessibilityLabel(),
              LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityAgentWithoutNameIsTyping));
    EXPECT_EQ(table->contentInset().bottom, 0);
    const double height = footer->frame().size.height;
    // The footer must take up real room, or the later check that none is left over would prove
    // nothing.
    ASSERT_GT(height, 0);

    screen->remoteUserTyping = false;
    screen->configureTableFooterView();
    EXPECT_FALSE(table->tableFooterView());
    EXPECT_EQ(table->contentInset().bottom, 0);

    // A repeated call with no footer present must change nothing; taking the footer's height off a
    // second time would show as a negative inset.
    screen->configureTableFooterView();
    EXPECT_EQ(table->contentInset().bottom, 0);
}

TEST_F(MessageTableTest, DayHeadersAreTitledColouredAndSizedByTheirTitle) {
    showMessagesOnTwoDays();
    auto table = screen->tableView();
    // Sections run from oldest to newest: 0 is the day two days ago, 1 is today.
    ASSERT_EQ(tableCounts().size(), 2U);
    const std::string today = LanguagesManager::localizedStringForKey(QVLanguagesKeys::today);
    EXPECT_EQ(screen->titleForHeader(*table, 1), today);
    EXPECT_NE(screen->titleForHeader(*table, 0), today);
    EXPECT_EQ(screen->titleForHeader(*table, 7), today);  // beyond the sections: the empty day text

    EXPECT_EQ(screen->heightForHeader(*table, 1), ConversationMessageTable::getHeaderHeight(today));
    // The height is the title's own height plus the padding, so it must exceed the padding alone.
    EXPECT_GT(*screen->heightForHeader(*table, 1), ConversationMessageTable::headerPadding);

    ScreenSettings::shared().dateSeparatorTextColor = platform::ui::Color::fromRgb255(200, 10, 10);
    auto header = std::dynamic_pointer_cast<ChatSeparatorView>(screen->viewForHeader(*table, 1));
    // The colour is read while the header is being built, so the settings can be reset at once and
    // the finished header still carries 200, 10, 10.
    ScreenSettings::shared().reset();
    ASSERT_TRUE(header);
    EXPECT_NE(header, screen->viewForHeader(*table, 1));  // never reused
    EXPECT_EQ(header->alpha(), ConversationMessageTable::headerAlpha);
    EXPECT_EQ(header->titleLabel->text(), today);
    EXPECT_EQ(header->titleLabel->textColor(), platform::ui::Color::fromRgb255(200, 10, 10));
    // The label's width is held by a constraint found through its identifier; its constant covers
    // the title's width as well as the padding.
    auto width = header->titleLabel->constraintWithIdentifier(ChatSeparatorView::labelWidthConstraintIdentifier);
    ASSERT_TRUE(width);
    EXPECT_GT(width->constant(), ConversationMessageTable::headerPadding);
}

TEST_F(MessageTableTest, DayTitlesFollowTheDayAndTheDateFormat) {
    showMessagesOnTwoDays();
    auto table = screen->tableView();
    ASSERT_EQ(tableCounts().size(), 2U);
    const std::string today = LanguagesManager::localizedStringForKey(QVLanguagesKeys::today);
    ASSERT_EQ(screen->titleForHeader(*table, 1), today);
    // Copied as a string before the clock moves, to compare with the titles worked out later.
    const std::string earlier = *screen->titleForHeader(*table, 0);

    // The next day, yesterday's messages are no longer today's.
    clock->set(kNow + 86400);
    EXPECT_NE(screen->titleForHeader(*table, 1), today);
    EXPECT_EQ(screen->titleForHeader(*table, 0), earlier);

    // A custom format replaces the usual day title: with yyyy the older section shows its year
    // alone. Resetting the settings brings the former title back, again without a reload.
    ScreenSettings::shared().qvDateFormat = std::string("yyyy");
    EXPECT_EQ(screen->titleForHeader(*table, 0), "2026");
    ScreenSettings::shared().reset();
    EXPECT_EQ(screen->titleForHeader(*table, 0), earlier);
}

TEST_F(MessageTableTest, TheAdapterChoosesTheTableColourAndTheAgentsDefaultAvatar) {
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 60);
    userMessage(conversation, 2, kNow - 30);
    save();
    // Two passes over the same messages, first with an adapter that answers and then with one that
    // declines, each on a fresh screen.
    for (const bool answers : {true, false}) {
        if (screen) dismiss();
        auto adapter = std::make_shared<AppearanceAdapter>();
        adapter->answers = answers;
        screen = makeScreen();
        // Set before show(), so the adapter is in place when the table and its first rows are
        // built.
        screen->adapterDelegate = adapter;
        show();
        auto table = screen->tableView();
        // The conversation holds one agent message and one user message, so the cell class is
        // enough to find the agent's row.
        std::shared_ptr<RemoteMessageTableViewCell> agentRow;
        for (const auto& cell : table->visibleCells())
            if (auto agentCell = std::dynamic_pointer_cast<RemoteMessageTableViewCell>(cell)) agentRow = agentCell;
        ASSERT_TRUE(agentRow) << answers;
        if (answers) {
            EXPECT_EQ(table->backgroundColor(), platform::ui::Color::fromRgb255(12, 34, 56));
            ASSERT_TRUE(agentRow->customDefaultAvatar);
            EXPECT_EQ(agentRow->customDefaultAvatar->name(), "hostDefault");
            // Without this check the loop below would pass on an empty list. The adapter must be
            // handed the screen's own query object, not a copy, hence the comparison by address.
            ASSERT_FALSE(adapter->avatarQueries.empty());
            for (auto* query : adapter->avatarQueries) EXPECT_EQ(query, screen->conversationQuery.get());
        } else {
            // With the adapter declining, both values fall back to the shared screen settings.
            EXPECT_EQ(table->backgroundColor(), ScreenSettings::shared().conversationBackgroundColor);
            EXPECT_EQ(agentRow->customDefaultAvatar, ScreenSettings::shared().remoteUserDefaultAvatarImage);
            EXPECT_TRUE(adapter->avatarQueries.empty()) << "an adapter that does not answer is not asked";
        }
    }
}

// Every message type the list can hold, shown on the screen: each row is drawn by the cell kind
// its type names, and no row falls back to the blank plain cell for want of a prototype.
TEST_F(MessageTableTest, EveryMessageTypeIsDrawnByItsOwnCellKind) {
    using platform::ui::TableViewCell;
    struct Row {
        Type type;
        std::optional<std::type_index> kind;  // none: no kind draws it, the plain cell stands in
    };
    // Some types share a cell class: masked text uses the user cell, and photos from either side
    // use the photo cell.
    const std::vector<Row> rows{
        {Type::user, typeid(UserMessageTableViewCell)},
        {Type::userMasked, typeid(UserMessageTableViewCell)},
        {Type::seperatorSystem, typeid(SeperatorSystemMessageTableViewCell)},
        {Type::localSystem, typeid(LocalSystemMessageTableViewCell)},
        {Type::remoteUser, typeid(RemoteMessageTableViewCell)},
        {Type::remoteSystem, typeid(RemoteSystemMessageTableViewCell)},
        {Type::userPhoto, typeid(UserPhotoTableViewCell)},
        {Type::remoteUserPhoto, typeid(UserPhotoTableViewCell)},
        {Type::userLinkPreview, typeid(UserMessageLinkPreviewTableViewCell)},
        {Type::remoteUserLinkPreview, typeid(RemoteMessageLinkPreviewTableViewCell)},
        {Type::remoteUserSecureForm, typeid(RemoteMessageSecureFormTableViewCell)},
        {Type::userStructuredContentContainer, std::nullopt},
        {Type::remoteUserStructuredContentContainer, typeid(RemoteMessageStructuredContentContainerCell)},
        {Type::controller, typeid(ControllerMessageTableViewCell)},
    };
    auto conversation = makeConversation();
    std::vector<std::shared_ptr<QVMessageEntity>> messages;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto sequence = static_cast<std::int64_t>(i + 1);
        // Sequences start at 1 and times rise by 10 seconds a row: the first message is at kNow -
        // 600, the fourteenth at kNow - 470. Distinct, rising values keep the order of the
        // messages unambiguous.
        auto message = makeMessage(conversation, "row " + std::to_string(sequence), rows[i].type,
                                   kNow - 600 + 10.0 * static_cast<double>(i), sequence);
        // Messages from the other side need an owner, so the agent is attached before saving.
        if (message->isRemoteMessage() || message->isControllerMessage()) message->setOwnerUser(agent());
        message->setStatus(Status::read);
        messages.push_back(message);
    }
    save();
    // Cleared just before the screen appears, so the log check at the end reads lines written from
    // the first drawing onwards.
    logs->clear();
    show();

    auto table = screen->tableView();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string type(rawValue(rows[i].type));
        SCOPED_TRACE(type);
        // The position is looked up by message, not assumed to be row i, so the check holds
        // however the list sections or orders the rows.
        const auto path = screen->qvFetchedResultsController->indexPath(QVListObject(messages[i]));
        ASSERT_TRUE(path);
        const platform::ui::IndexPath indexPath{path->section, path->row};
        // Fourteen rows may not fit on the screen at once, so the row is brought into view and the
        // pending work run before its cell is asked for.
        table->scrollToRow(indexPath, platform::ui::TableViewScrollPosition::middle, false);
        runUntilIdle();
        const auto cell = table->cellForRow(indexPath);
        ASSERT_TRUE(cell);
        if (!rows[i].kind) {
            EXPECT_EQ(cell->reuseIdentifier(), MessageCellProvider::plainCellIdentifier);
            continue;
        }
        // typeid on the object compares the exact class. A cast would also accept a subclass, and
        // so could miss a row drawn by a more specific cell.
        EXPECT_EQ(std::type_index(typeid(*cell)), *rows[i].kind);
        EXPECT_GT(cell->frame().height(), 0);
    }
    // Only the type without a kind goes without a prototype.
    for (const auto& line : logs->lines(LogLevel::ERROR, "****** No cell is registered"))
        EXPECT_NE(line.find("message type userStructuredContentContainer "), std::string::npos) << line;
}

}  // namespace
}  // namespace orvanta::testing
