/*
 * Supplies the library's own behaviour for the conversation screen: sending messages, signalling
 * typing and running menu actions. Text changes and editing events become Composing or Active chat
 * states sent through ZEMManager, with didSendUserTyping limiting repeats and a timer per
 * conversation ending the typing state after a pause. Menu actions ask for confirmation first and
 * do their work in the alert's callback, by which time the screen or this adapter may be gone. The
 * typing timers and the urgent action need the object to be owned by a shared_ptr.
 */
#include "screens/adapter/ZEMUIEnhancer.h"

#include "engine/manager/ZEMManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Text.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controllers/AlertAction.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/TextView.h"
#include "screens/conversation/ConversationViewController.h"

namespace orvanta {

using platform::foundation::Text;
using ChatState = QVConversationEntity::ChatState;

namespace {

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

bool applicationIsActive() {
    return platform::ui::Application::shared().applicationState() == platform::ui::ApplicationState::active;
}

}  // namespace

ZEMUIEnhancer::~ZEMUIEnhancer() {
    for (auto& [conversation, timer] : inactivityTimers_) {
        // The map holds weak handles, so a timer that no longer exists is skipped.
        if (const auto pending = timer.lock()) pending->invalidate();
    }
}

// Must agree with the overrides of this class: an operation reported as false here is not sent by
// a caller that asks first, even if it is implemented.
bool ZEMUIEnhancer::respondsToSelector(Selector selector) const {
    switch (selector) {
    case Selector::sendClickedWithMessage:
    case Selector::executeActionAtIndex:
    case Selector::textViewDidBeginEditingWithConversation:
    case Selector::textViewDidEndEditingWithConversation:
    case Selector::textViewShouldChangeTextInRange:
    case Selector::shouldSetUIReadOnly:
        return true;
    case Selector::getTableViewBackgroundColor:
    case Selector::getDefaultRecepientAvatarImage:
    case Selector::getTableViewCustomGestureRecognizer:
        return false;
    }
    // Reached only by a value outside the enumerators, since the switch has a case for each one it
    // knows and no default.
    return false;
}

// Leaves out resolveConversation, whose index executeActionAtIndex accepts but only logs.
bool ZEMUIEnhancer::offersAction(ActionMenuIndex index) {
    return index == ActionMenuIndex::urgentState || index == ActionMenuIndex::clearHistory;
}

// MARK: - Send

bool ZEMUIEnhancer::sendClickedWithMessage(const std::string& message, const Conversation& inConversation) {
    // Both the emptiness check and the sent text use the trimmed form: "  hi \n" is sent as "hi",
    // and a message of spaces alone is refused.
    const std::string trimmed = Text::trimming(message, Text::CharacterSet::whitespacesAndNewlines);
    if (trimmed.empty()) {
        QVLOG_TRACE("Can't send an empty message");
        return false;
    }
    if (!inConversation) {
        QVLOG_TRACE("Can't send a message without a conversation");
        return false;
    }
    ZEMManager::instance().sendMessage(
        inConversation, trimmed,
        // The words stay out of the log: the uid is enough to follow the message.
        [](const ZEMManager::Message& sent) {
            QVLOG_DEBUG("MESSAGE SENT: " + (sent ? sent->uid().value_or("nil") : std::string("nil")));
        },
        [](const platform::foundation::Error& error) {
            QVLOG_DEBUG("ERROR SENDING MESSAGE: " + error.localizedDescription());
        });
    // True means the message was handed to the manager, not that it arrived; the outcome reaches
    // only the two callbacks above, which log it.
    return true;
}

// MARK: - Typing

void ZEMUIEnhancer::textViewDidBeginEditingWithConversation(const Conversation& conversation) {
    // Composing goes out when editing begins, before any character is typed; the flag it sets
    // keeps the first keystroke from sending it again.
    sendVisitorIsTypingState(true, conversation);
}

void ZEMUIEnhancer::textViewDidEndEditingWithConversation(const Conversation& conversation) {
    sendVisitorIsTypingState(false, conversation);
}

bool ZEMUIEnhancer::shouldSetUIReadOnly(const Conversation&) { return false; }

// Runs when the timer of scheduleInactivity fires. Clearing the flag through the Active state lets
// the next keystroke send Composing again.
void ZEMUIEnhancer::handleUserTypingInactivity(const Conversation& conversation) {
    sendVisitorIsTypingState(false, conversation);
}

void ZEMUIEnhancer::sendVisitorIsTypingState(bool typing, const Conversation& conversation) {
    // While the application is not active nothing is sent and the flag keeps its value, so the
    // flag changes only together with a sent state.
    if (!conversation || !applicationIsActive()) return;
    if (typing) {
        didSendUserTyping = true;
        ZEMManager::instance().sendChatState(conversation, ChatState::Composing);
    } else {
        ZEMManager::instance().sendChatState(conversation, ChatState::Active);
        didSendUserTyping = false;
    }
}

bool ZEMUIEnhancer::textViewShouldChangeTextInRange(platform::ui::TextView& textView, platform::ui::TextRange,
                                                    const std::string& replacementText,
                                                    const Conversation& conversation) {
    // The result is true on every path: this method observes the change and never blocks it.
    // Without a conversation there is nobody to signal.
    if (!conversation) return true;
    const auto current = Text::characterCount(textView.text());
    const auto replacement = Text::characterCount(replacementText);
    // The view still holds the text from before the change. With "a" in it, an empty replacement
    // leaves nothing, so Active is sent; with "ab", a deletion sends no state and only restarts
    // the timer.
    if (replacement == 0 && current == 1) {
        // The last character goes: typing has ended.
        if (applicationIsActive()) {
            ZEMManager::instance().sendChatState(conversation, ChatState::Active);
            didSendUserTyping = false;
        }
    } else if (!didSendUserTyping && replacement >= 1 && applicationIsActive()) {
        // One COMPOSING per burst of typing.
        didSendUserTyping = true;
        ZEMManager::instance().sendChatState(conversation, ChatState::Composing);
    }
    // Each change restarts the pause, including deletions and changes that sent no state.
    scheduleInactivity(conversation);
    return true;
}

void ZEMUIEnhancer::scheduleInactivity(const Conversation& conversation) {
    // The raw pointer serves only as a map key. The timer's callback holds the conversation, so
    // its address cannot pass to another one while that timer is pending.
    const QVConversationEntity* key = conversation.get();
    if (auto pending = inactivityTimers_.find(key); pending != inactivityTimers_.end()) {
        // The earlier timer has to be stopped before it is replaced, or it would send Active while
        // the user is still typing.
        if (const auto timer = pending->second.lock()) timer->invalidate();
        inactivityTimers_.erase(pending);
    }
    // The pending request keeps the adapter and the conversation until it fires.
    auto self = shared_from_this();
    inactivityTimers_[key] = platform::dispatch::Timer::scheduled(
        userTypingInactivityInterval, false, [self, conversation](platform::dispatch::Timer& fired) {
            // Only the entry of this very timer is removed; if a newer timer has taken the key,
            // its entry must stay so that it can still be cancelled.
            auto entry = self->inactivityTimers_.find(conversation.get());
            if (entry != self->inactivityTimers_.end() && entry->second.lock().get() == &fired)
                self->inactivityTimers_.erase(entry);
            self->handleUserTypingInactivity(conversation);
        });
}

// MARK: - Actions

void ZEMUIEnhancer::executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                         std::int64_t index, const Conversation& conversation,
                                         std::function<void()> complition) {
    // The index arrives as a plain integer and is compared with the enumerators' values; an
    // unknown one does nothing and its completion is not run.
    switch (index) {
    case static_cast<std::int64_t>(ActionMenuIndex::urgentState):
        markUrgent(viewController, conversation, std::move(complition));
        break;
    case static_cast<std::int64_t>(ActionMenuIndex::clearHistory):
        clearHistory(viewController, std::move(complition));
        break;
    case static_cast<std::int64_t>(ActionMenuIndex::resolveConversation):
        QVLOG_TRACE("resolve button pressed");
        // Nothing can end the conversation from here (see offersAction): no confirmation that
        // would then do nothing.
        break;
    default:
        break;
    }
}

void ZEMUIEnhancer::markUrgent(const std::shared_ptr<platform::ui::ViewController>& viewController,
                               const Conversation& conversation, std::function<void()> complition) {
    // Only an open conversation can change its urgency; otherwise no alert appears and the
    // completion is not run.
    if (!conversation || conversation->state() != QVConversationEntity::ConversationState::Open) return;
    // This reading only picks the wording of the alert; the confirmed action takes its own.
    const bool urgent = conversation->isCurrentlyUrgent();
    std::weak_ptr<ZEMUIEnhancer> weak = weak_from_this();
    // The adapter is held weakly so that an open alert does not keep it alive, while the
    // conversation is held strongly because the action needs it.
    auto confirm = [weak, conversation, complition = std::move(complition)] {
        if (auto self = weak.lock()) {
            // Read again: the conversation may have changed while the alert showed.
            const bool now = conversation->isCurrentlyUrgent();
            // Requests the opposite of the current state: a conversation that is not urgent asks
            // for true, an urgent one for false. A refusal is only logged.
            if (!ZEMManager::instance().requestUrgentResponse(conversation, !now))
                QVLOG_DEBUG("Cannot Request Urgent Response, Urgent is alreay activated");
        }
        // Runs after confirmation even if the request was refused or the adapter is gone, so it
        // does not signal success.
        if (complition) complition();
    };
    if (urgent) {
        buttonTappedDisplayAlert(viewController, text(QVLanguagesKeys::dismissUrgent),
                                 text(QVLanguagesKeys::dismissUrgentConfirmation), text(QVLanguagesKeys::dismiss),
                                 text(QVLanguagesKeys::cancel), std::move(confirm));
    } else {
        buttonTappedDisplayAlert(viewController, text(QVLanguagesKeys::markAsUrgent),
                                 text(QVLanguagesKeys::markAsUrgentConfirmation), text(QVLanguagesKeys::urgent),
                                 text(QVLanguagesKeys::cancel), std::move(confirm));
    }
}

void ZEMUIEnhancer::clearHistory(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                 std::function<void()> complition) {
    // The history to clear is found through the screen's query, so any other kind of controller, a
    // null one, or a screen without a query ends here with no alert.
    auto screen = std::dynamic_pointer_cast<ConversationViewController>(viewController);
    if (!screen || !screen->conversationQuery) return;
    // The callback holds its own reference to the query, so clearing still works if the screen
    // closes before the user confirms.
    auto query = screen->conversationQuery;
    std::weak_ptr<platform::ui::ViewController> weakScreen = viewController;
    buttonTappedDisplayAlert(
        viewController, text(QVLanguagesKeys::clearHistoryMenuTitle), text(QVLanguagesKeys::clearHistoryConfirmation),
        text(QVLanguagesKeys::clearHistoryConfirmButton), text(QVLanguagesKeys::cancel),
        [query, weakScreen, complition = std::move(complition)] {
            // Here the completion does mean success: it runs only if the history was cleared,
            // unlike in markUrgent.
            if (ConversationDataManager::instance().clearHistory(*query)) {
                if (complition) complition();
                return;
            }
            // The failure alert needs a screen to present it; if that has gone, the failure passes
            // without a message.
            auto shown = weakScreen.lock();
            if (!shown) return;
            auto alert = platform::ui::AlertController::make(text(QVLanguagesKeys::clearHistoryMenuTitle),
                                                             text(QVLanguagesKeys::clearHistoryFailureMessage),
                                                             platform::ui::AlertControllerStyle::alert);
            alert->addAction(platform::ui::AlertAction::make(text(QVLanguagesKeys::ok),
                                                             platform::ui::AlertActionStyle::defaultStyle));
            shown->present(alert, true);
        });
}

}  // namespace orvanta
