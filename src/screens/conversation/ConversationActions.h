#pragma once

#include <cstdint>

namespace orvanta {

class ConversationViewController;

// The three actions on the whole conversation (urgency, clear history, resolve), reached from
// the host's menu or bar buttons. The screen does not perform them: it hands each, by index,
// to its adapter and refreshes itself when the adapter calls back. Main queue only; the
// completions hold the screen weakly.
class ConversationActions {
public:
    // The adapter's action indexes.
    enum class ActionMenuIndex : std::int64_t { urgentState = 0, clearHistory = 1, resolveConversation = 2 };

    explicit ConversationActions(ConversationViewController& screen) : screen_(screen) {}

    void urgentButtonPressed();
    void clearHisotryButtonPressed();
    void resolveButtonPressed();

private:
    ConversationViewController& screen_;
};

}  // namespace orvanta
