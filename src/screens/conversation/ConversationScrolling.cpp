#include "screens/conversation/ConversationScrolling.h"

#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/toast/Toast.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

using platform::ui::IndexPath;
using platform::ui::Rect;
using platform::ui::TableView;

// MARK: - Scrolling

void ConversationScrolling::scrollToBottom(bool animated) {
    QVLOG_TRACE(std::string("Will scroll to bottom - Animated = ") + (animated ? "true" : "false"));
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // After the current pass, when pending table updates are done.
    platform::dispatch::Queue::main().async([weak, animated] {
        auto screen = weak.lock();
        if (!screen) return;
        auto table = screen->tableView();
        if (screen->remoteUserTyping && table->tableFooterView()) {
            table->scrollRectToVisible(table->tableFooterView()->frame(), animated);
        } else {
            screen->scrollingRole().scrollToLastRow(platform::ui::TableViewScrollPosition::middle, animated);
        }
        screen->markVisibleMessagesRead();
    });
}

void ConversationScrolling::scrollToLastRow(platform::ui::TableViewScrollPosition position, bool animated) {
    auto table = screen_.tableView();
    const int sections = table->numberOfSections();
    if (sections < 1) return;
    const int rows = table->numberOfRows(sections - 1);
    if (rows < 1) return;
    const IndexPath last{sections - 1, rows - 1};
    table->scrollToRow(last, position, animated);
    // The scroll measured the row where it brought it: only now is its height known for sure
    // (after a new width or a new row it was an estimate).
    const auto inset = table->adjustedContentInset();
    const double shown = table->bounds().height() - inset.top - inset.bottom;
    if (position != platform::ui::TableViewScrollPosition::bottom && table->rectForRow(last).height() > shown)
        table->scrollToRow(last, platform::ui::TableViewScrollPosition::bottom, animated);
}

void ConversationScrolling::savePosition() {
    auto table = screen_.tableView();
    const double y = table->contentOffset().y;
    screen_.lastContentOffset = platform::ui::Point{0, y > 0 ? y : 0};
    screen_.lastContentSize = table->contentSize();
    // Whole points decide close calls.
    screen_.isScrolledToBottom = std::trunc(table->contentOffset().y) >=
                                 std::trunc(table->contentSize().height - table->frame().size.height);
    place_.reset();
    const auto& list = screen_.qvFetchedResultsController;
    if (!list) return;
    const Rect shown = table->bounds();
    // A message, not the unread divider: the divider goes while the reader stays.
    for (const auto& path : table->indexPathsForRows(shown)) {
        if (path.section >= list->numberOfSections()) break;
        auto row = list->object({path.section, path.row});
        if (!row.message()) continue;
        place_ = Place{std::move(row), table->rectForRow(path).minY() - shown.minY(), screen_.lastContentOffset->y};
        return;
    }
}

void ConversationScrolling::scrollToLastPosition(bool animated) {
    if (screen_.isScrolledToBottom || !screen_.lastContentSize || !screen_.lastContentOffset) {
        scrollToBottom(animated);
        return;
    }
    auto table = screen_.tableView();
    const auto& list = screen_.qvFetchedResultsController;
    if (place_ && place_->savedY == screen_.lastContentOffset->y && list) {
        if (const auto path = list->indexPath(place_->row)) {
            const auto inset = table->adjustedContentInset();
            const double top = -inset.top;
            const double bottom = std::max(top, table->contentSize().height + inset.bottom - table->bounds().height());
            const double y = table->rectForRow({path->section, path->row}).minY() - place_->fromTop;
            restoring_ = true;
            table->setContentOffset({screen_.lastContentOffset->x, std::clamp(y, top, bottom)}, animated);
            restoring_ = false;
            return;
        }
    }
    const double maxY = table->contentSize().height - table->frame().size.height;
    double y = screen_.lastContentOffset->y;
    if (y > maxY) y = maxY;
    if (y < 0) y = 0;
    restoring_ = true;
    table->setContentOffset({screen_.lastContentOffset->x, y}, animated);
    restoring_ = false;
}

bool ConversationScrolling::isAtLeastOneLastCellVisible() {
    auto table = screen_.tableView();
    const auto visible = table->indexPathsForVisibleRows();
    if (visible.empty() &&
        table->contentSize().height - table->frame().size.height <= table->contentOffset().y)
        return true;
    const auto last = TableViewAdditions::getLastIndexPaths(*table, lastRowsToCheck);
    return std::any_of(last.begin(), last.end(), [&](const IndexPath& path) {
        return std::find(visible.begin(), visible.end(), path) != visible.end();
    });
}

// MARK: - Scroll-to-bottom button

Rect ConversationScrolling::scrollButtonFrame() {
    // The root view is the table: the frame is where the list shows its foot now, whatever its
    // content offset, and whatever the width it has now.
    auto table = screen_.tableView();
    const Rect shown = table->bounds();
    return {shown.width() - buttonWidth, shown.maxY() - composerOverList() - buttonBottomMargin, buttonWidth, buttonHeight};
}

double ConversationScrolling::composerOverList() {
    auto table = screen_.tableView();
    auto composer = screen_.userInputView();
    const double height = composer->frame().size.height;
    // Off screen the composer is taken as it rides on a device, over the list's foot.
    if (!composer->window() || !table->window()) return height;
    // A host whose list ends above the composer has none of it covered; the keyboard under the
    // composer lifts it.
    const Rect over = table->convertRectFrom(composer->bounds(), composer.get());
    return std::max(0.0, table->bounds().maxY() - over.minY());
}

void ConversationScrolling::placeScrollButton() {
    auto button = screen_.scrollButton();
    // Placed in the list's content: only while the list holds it.
    if (button->superview() != screen_.view()) return;
    const Rect frame = scrollButtonFrame();
    if (!(button->frame() == frame)) button->setFrame(frame);
}

void ConversationScrolling::attachScrollButton() {
    auto button = screen_.scrollButton();
    auto root = screen_.view();
    using platform::ui::LayoutAttribute;
    using platform::ui::LayoutConstraint;
    // Made for the button's own animations; the screen places it by its frame.
    button->trailingConstraint = LayoutConstraint::make(button, LayoutAttribute::trailing, platform::ui::LayoutRelation::equal,
                                                        root, LayoutAttribute::trailing, 1.0, 0);
    button->widthConstraint = LayoutConstraint::make(button, LayoutAttribute::width, buttonWidth);
    button->awakeFromNib();
    root->addSubview(button);
    root->bringSubviewToFront(button.get());
}

void ConversationScrolling::setScrollButton() {
    const auto message = screen_.unseenMessagesHandler.lastMessage();
    if (!message) return;
    auto button = screen_.scrollButton();
    button->show(true);
    button->setMessage(message->isStructuredContent()
                           ? LanguagesManager::localizedStringForKey(QVLanguagesKeys::newStructuredContentMessage)
                           : message->content());
    const auto count = screen_.unseenMessagesHandler.separatorUnseenMessages.size();
    if (count > 0) button->showBadge(static_cast<long>(count));
}

void ConversationScrolling::updateScrollButton(bool show) {
    auto button = screen_.scrollButton();
    if (show) {
        button->show(true);
        const auto count = screen_.unseenMessagesHandler.separatorUnseenMessages.size();
        if (count > 0) button->showBadge(static_cast<long>(count));
        return;
    }
    if (button->isShown) button->hide(true);
    screen_.unseenMessagesHandler.badgeUnseenMessagesCounter = 0;
}

void ConversationScrolling::scrollButtonDidPress() {
    auto button = screen_.scrollButton();
    const auto first = screen_.unseenMessagesHandler.firstUnseenMessage();
    if (button->isBadgeShown() && first && screen_.qvFetchedResultsController) {
        if (const auto path = screen_.qvFetchedResultsController->indexPath(first)) {
            screen_.tableView()->scrollToRow({path->section, path->row}, platform::ui::TableViewScrollPosition::top, true);
            return;
        }
    }
    screen_.scrollToBottom(true);
}

// MARK: - Scroll callbacks

void ConversationScrolling::didScroll(platform::ui::ScrollView& scrollView) {
    auto button = screen_.scrollButton();
    // The root view is the table: the button is pinned above the composer by following the offset.
    placeScrollButton();
    screen_.view()->bringSubviewToFront(button.get());
    if (dynamic_cast<TableView*>(&scrollView)) {
        scheduleButtonDecision();
        screen_.isTableViewScrolling = true;
        if (screen_.unseenMessagesHandler.separatorUnseenMessages.empty()) {
            if (button->isBadgeShown()) button->hideBadge(true);
            screen_.unseenMessagesHandler.badgeUnseenMessagesCounter = 0;
        }
    }
    // A banner stays at the top of the visible area.
    placeBanners();
    // A restore leaves the saved place as it was: every restore until the reader moves goes back
    // to the same place.
    if (!restoring_ && dynamic_cast<TableView*>(&scrollView)) savePosition();
    scheduleReadMarking();
}

void ConversationScrolling::placeBanners() {
    auto table = screen_.tableView();
    const Rect shown = table->bounds();
    double room = 0;
    for (const auto& subview : std::vector<std::shared_ptr<platform::ui::View>>(table->subviews())) {
        auto banner = std::dynamic_pointer_cast<Toast>(subview);
        // One on its way in counts from when the toaster adds it; one on its way out no longer,
        // and stays just above what the list shows, out of view however the list moves.
        if (!banner || banner->state == Toast::ToastState::Dead) continue;
        if (banner->state == Toast::ToastState::AnimatedOut) {
            const double height = banner->frame().height();
            const Rect above{0, shown.minY() - height, shown.width(), height};
            if (!(banner->frame() == above)) banner->setFrame(above);
            continue;
        }
        // Its height follows its text at the list's width, a new one after a resize.
        const Rect frame{0, shown.minY(), shown.width(), banner->sizeThatFits({shown.width(), 0}).height};
        if (!(banner->frame() == frame)) banner->setFrame(frame);
        table->bringSubviewToFront(banner.get());
        room = std::max(room, frame.height());
    }
    // The list makes room for the banner above its content: at its top, the day heading and the
    // first bubble show under the banner; further down the banner covers what a scroll reveals.
    // A list showing its end keeps it in view under the banner (and when the banner goes): on a
    // short screen the room pushes the newest message out of view otherwise.
    auto inset = table->contentInset();
    if (inset.top == room) return;
    const double y = table->contentOffset().y;
    const auto end = [&] {
        const auto adjusted = table->adjustedContentInset();
        return std::max(-adjusted.top, table->contentSize().height + adjusted.bottom - shown.height());
    };
    const bool atEnd = y >= end() - 0.5;
    const bool atTop = y <= -inset.top + 0.5;
    inset.top = room;
    table->setContentInset(inset);
    if (atEnd) {
        table->setContentOffset({table->contentOffset().x, end()});
    } else if (atTop) {
        table->setContentOffset({table->contentOffset().x, -room});
    }
}

void ConversationScrolling::didEndScrolling(platform::ui::ScrollView& scrollView, bool clearsScrolling) {
    if (!dynamic_cast<TableView*>(&scrollView)) return;
    if (clearsScrolling) screen_.isTableViewScrolling = false;
    savePosition();
}

void ConversationScrolling::scheduleButtonDecision() {
    // At most one decision waits at a time: it runs 0.3 s after the first event that found none
    // waiting, so during a long fling the button still follows the list every 0.3 s, and the
    // event that comes after a decision has run asks for the next one.
    if (decisionPending_) return;
    decisionPending_ = true;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    Utils::delay(buttonDecisionDelay, [weak] {
        if (auto screen = weak.lock()) screen->scrollingRole().runButtonDecision();
    });
}

void ConversationScrolling::runButtonDecision() {
    decisionPending_ = false;
    updateScrollButton(!isAtLeastOneLastCellVisible());
}

void ConversationScrolling::scheduleReadMarking() {
    if (readMarkingPending_) return;
    readMarkingPending_ = true;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    platform::dispatch::Queue::main().async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->scrollingRole().runReadMarking();
    });
}

void ConversationScrolling::runReadMarking() {
    readMarkingPending_ = false;
    screen_.markVisibleMessagesRead();
}

}  // namespace orvanta
