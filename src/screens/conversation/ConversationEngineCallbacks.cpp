/*
 * Turns the engine's events into changes of the list, the footer, the banners and the scroll
 * position. Handlers that act on a conversation or query log the event first and then drop it if
 * its brand isn't the one of the screen's conversationQuery, so the log also covers events that
 * aren't shown. They work on the screen directly, except chatStateDidChange, which hops to the
 * main queue. Where a handler changes the typing flag, it does so before configuring the footer
 * again.
 */
#include "screens/conversation/ConversationEngineCallbacks.h"

#include "cells/RemoteMessageTableViewCell.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/BrandIDs.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/pacing/TTRUpdater.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Application.h"
#include "screens/conversation/ConversationResponseBanners.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <algorithm>

namespace orvanta {

namespace {

// Descriptions only: they name ids and states, never a message's text.
std::string describe(const ConversationEngineCallbacks::Messages& messages) {
    std::string out = "[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i) out += ", ";
        out += messages[i] ? messages[i]->description() : "nil";
    }
    return out + "]";
}

std::string describe(const ConversationEngineCallbacks::Conversation& conversation) {
    return conversation ? conversation->description() : "nil";
}

}  // namespace

void ConversationEngineCallbacks::didReceive(const Messages& messages, const Conversation& conversation) {
    QVLOG_TRACE("didReceiveMessages for conversation: " + describe(conversation) + ", messages: " + describe(messages));
    if (!isShown(conversation)) return;
    screen_.remoteUserTyping = false;
    screen_.configureTableFooterView();
    // Only a reader at the end follows the new messages; one scrolled up keeps their place, told
    // of them by the unread separator and the scroll button.
    const bool wasAtEnd = screen_.isAtLeastOneLastCellVisible();
    // The reader's position is read before this call, because new rows or a separator could push
    // the end out of view and make a reader at the end look scrolled up.
    screen_.handleUnseenMessages(messages, false, false);
    screen_.updateMessagesReadStatus(conversation, messages);
    // One remote message is enough: a batch of three with one from the agent buzzes once. Null
    // entries are passed over. The buzz comes before the return below, so a reader scrolled up
    // gets it too.
    const bool fromAgent =
        std::any_of(messages.begin(), messages.end(), [](const auto& m) { return m && m->isRemoteMessage(); });
    if (fromAgent && ScreenSettings::shared().enableVibrationOnMessageFromRemoteUser) Utils::playVibrationSound();
    if (!wasAtEnd) return;
    screen_.scrollToBottom(true);
    screen_.moveAccessibilityFocusToTheLastCell<RemoteMessageTableViewCell>(accessibilityFocusDelay);
}

void ConversationEngineCallbacks::retrieveHistoryQueryMessagesStateDidChange(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery, bool isFinished, int fetchedConversationCount,
    const std::optional<Messages>& fetchedMessages) {
    QVLOG_TRACE(std::string("retrieveHistoryQueryMessagesStateChanged isFinished = ") + (isFinished ? "true" : "false"));
    if (!isFinished || !isShown(conversationQuery)) return;
    screen_.setupConversation();
    // With nothing fetched the list isn't refetched, yet the badge is still cleared below. A count
    // above zero without fetchedMessages refreshes the rows but skips the unseen handling.
    if (fetchedConversationCount > 0) {
        screen_.refetchTableViewData(false);
        if (fetchedMessages) screen_.handleUnseenMessages(*fetchedMessages, true, true);
    }
    QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::UNREAD_BADGE_DETAILS);
    platform::ui::Application::shared().applicationIconBadgeNumber = 0;
}

void ConversationEngineCallbacks::conversationDidResolve(const Conversation& conversation) {
    QVLOG_TRACE("conversationDidResolve with conversation:\n" + describe(conversation));
    if (!isShown(conversation)) return;
    screen_.responseBannersRole().offHoursEnded();
    // Both flags go down before the footer is configured, so neither the typing sign nor an open
    // action menu outlives the resolved conversation.
    screen_.remoteUserTyping = false;
    screen_.actionMenuOpen = false;
    screen_.configureTableFooterView();
    if (conversation) screen_.conversationsShowedTTR().erase(conversation->handlerId());
    screen_.refetchTableViewData(false);
    // The reload measures the rows again: a person at the list's end keeps it, with the row the
    // close added, in view.
    if (!screen_.scrollButton()->isShown) screen_.scrollToBottom(false);
}

void ConversationEngineCallbacks::newConversationCreated(const Conversation& conversation) {
    QVLOG_TRACE("newConversationCreated conversation:\n" + describe(conversation));
    if (!isShown(conversation)) return;
    screen_.refetchTableViewData(true);
}

void ConversationEngineCallbacks::didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) {
    QVLOG_TRACE("didReceiveTTRUpdate for conversation: " + describe(conversation) + ", ttr model: " + ttr.description());
    // The order of the tests matters: isShown rules out a null conversation before isOpen is
    // called on it. An update for a conversation that isn't open is dropped.
    if (isShown(conversation) && conversation->isOpen() && screen_.ttrUpdater) screen_.ttrUpdater->ttrReceived(ttr);
}

void ConversationEngineCallbacks::offHoursDidEnd(const Conversation& conversation) {
    QVLOG_TRACE("offHoursDidEnd for conversation: " + describe(conversation));
    if (isShown(conversation)) screen_.responseBannersRole().offHoursEnded();
}

void ConversationEngineCallbacks::assignedAgentRemovedFromConversation(const Conversation& conversation) {
    QVLOG_TRACE("Agent details called with agent nil");
    if (conversation && conversation->assignedAgentId()) QVLOG_TRACE("Conversation assigned agent is not nil");
}

// The event carries no conversation, so there is no brand check here: the text goes to the
// composer whichever brand is shown.
void ConversationEngineCallbacks::agentDidChangeUserInputText(const std::string& text) {
    screen_.userInputView()->setText(text);
}

void ConversationEngineCallbacks::chatStateDidChange(const Conversation& conversation, const std::string& state) {
    QVLOG_TRACE("chatStateDidChange for conversation: " + describe(conversation) + ", state: " + state);
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // The lambda holds its own copies of the conversation and the state, as the caller's
    // references may be gone when it runs. The brand is checked there too, against the query the
    // screen has at that moment.
    platform::dispatch::Queue::main().async([weak, conversation, state] {
        auto screen = weak.lock();
        if (!screen || !isShown(*screen, conversation)) return;
        // Only this exact value is an agent typing; any other state, whatever its case, is not.
        screen->remoteUserTyping = state == rawValue(QVConversationEntity::ChatState::Composing);
        // Away from the end of the list the footer waits for its next refresh.
        if (!screen->isAtLeastOneLastCellVisible()) return;
        screen->configureTableFooterView();
        screen->scrollToBottom(true);
    });
}

void ConversationEngineCallbacks::messagesStatusDidChange(const Conversation& conversation, const Messages& messages) {
    // The rows follow the store; nothing to do here.
    QVLOG_TRACE("messagesStatusDidChange for conversation: " + describe(conversation) + ", messages: " + describe(messages));
}

// Clears the unseen marks, then decides whether to follow the sent messages. Away from the end, an
// empty batch stops early, without a read-status update. Otherwise the first message decides:
// [user, other] leaves shouldScrollToBottom as it was, while [other, user] or a leading null turns
// it off. At the end of the list the flag is used as it stands.
void ConversationEngineCallbacks::didSend(const Messages& messages, const Conversation& conversation) {
    QVLOG_TRACE("didSendMessages for conversation: " + describe(conversation) + ", messages: " + describe(messages));
    if (!isShown(conversation)) return;
    screen_.resetUnseenMessagesAndRemoveUnreadDividerCell();
    if (!screen_.isAtLeastOneLastCellVisible()) {
        if (messages.empty()) return;
        if (!messages.front() || !messages.front()->isUserMessage()) screen_.shouldScrollToBottom = false;
    }
    if (screen_.shouldScrollToBottom) screen_.showUnseenMessagesIfNeeded(true);
    screen_.updateMessagesReadStatus(conversation, messages);
}

// Compares brands, not conversations, so another conversation of the same brand passes. A missing
// conversation, query or brand counts as not shown, so after a true answer callers may use the
// conversation without a null check.
bool ConversationEngineCallbacks::isShown(const ConversationViewController& screen, const Conversation& conversation) {
    if (!conversation || !screen.conversationQuery) return false;
    const auto brand = conversation->ownerBrand();
    return brand && BrandIDs::same(brand->uid(), screen.conversationQuery->getBrandID());
}

// The same rule for events that carry a query instead of a conversation; two missing queries don't
// match each other.
bool ConversationEngineCallbacks::isShown(const std::shared_ptr<ConversationParamProtocol>& conversationQuery) const {
    return conversationQuery && screen_.conversationQuery &&
           BrandIDs::same(conversationQuery->getBrandID(), screen_.conversationQuery->getBrandID());
}

}  // namespace orvanta
