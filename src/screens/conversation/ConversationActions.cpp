/*
 * Passes presses on the whole-conversation actions to the screen's adapter, as a numeric index
 * with the screen, its current conversation and a completion. A press is logged first and goes no
 * further unless an adapter is set and says it handles executeActionAtIndex. The screen's own
 * refresh sits in the completions, so it happens only if the adapter calls them: clearing sets the
 * conversation up again, resolving takes down the ttrToast banners, and urgency needs no refresh.
 */
#include "screens/conversation/ConversationActions.h"

#include "foundation/logging/LogsManager.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "views/toast/Toaster.h"

namespace orvanta {

namespace {

// The adapter when it takes conversation actions; otherwise the press was only logged.
std::shared_ptr<UIAdapterDelegate> actionAdapter(const ConversationViewController& screen) {
    const auto& adapter = screen.adapterDelegate;
    if (!adapter || !adapter->respondsToSelector(UIAdapterDelegate::Selector::executeActionAtIndex)) return nullptr;
    // Returned as a shared pointer, so the adapter stays alive through the call even if the
    // screen's delegate is replaced meanwhile.
    return adapter;
}

// The adapter takes a plain integer, so its own numbering has to match this enum: clearHistory
// travels as 1.
std::int64_t raw(ConversationActions::ActionMenuIndex index) { return static_cast<std::int64_t>(index); }

}  // namespace

void ConversationActions::urgentButtonPressed() {
    QVLOG_TRACE("Urgent button Pressed");
    auto adapter = actionAdapter(screen_);
    if (!adapter) return;
    // Urgency belongs to a conversation: without one there is nothing to mark.
    auto conversation = screen_.conversation();
    if (!conversation) return;
    adapter->executeActionAtIndex(screen_.sharedSelf(), raw(ActionMenuIndex::urgentState), conversation, [] {});
}

void ConversationActions::clearHisotryButtonPressed() {
    QVLOG_TRACE("clear history pressed");
    auto adapter = actionAdapter(screen_);
    if (!adapter) return;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    adapter->executeActionAtIndex(screen_.sharedSelf(), raw(ActionMenuIndex::clearHistory), screen_.conversation(),
                                  [weak] {
                                      auto self = weak.lock();
                                      // The adapter may call back long after the press, and a
                                      // screen closed by then has nothing left to refresh.
                                      if (!self) return;
                                      self->updateScrollButton(false);
                                      self->setupConversation();
                                  });
}

void ConversationActions::resolveButtonPressed() {
    QVLOG_TRACE("resolve button pressed");
    auto adapter = actionAdapter(screen_);
    if (!adapter) return;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    adapter->executeActionAtIndex(screen_.sharedSelf(), raw(ActionMenuIndex::resolveConversation),
                                  screen_.conversation(), [weak] {
                                      if (auto self = weak.lock()) self->toaster()->dismissToasts(Toast::ToastType::ttrToast);
                                  });
}

}  // namespace orvanta
