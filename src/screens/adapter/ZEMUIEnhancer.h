#pragma once

#include "screens/adapter/UIAdapterDelegate.h"

#include <cstdint>
#include <map>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace orvanta {

// The library's own adapter, one per conversation screen: it turns the composer's typing signals
// into the consumer's chat states (COMPOSING once per burst of typing, ACTIVE when editing ends,
// when the last character goes and 2.0 s after the last change) and guards the conversation
// actions with confirmation alerts. Main queue only.
class ZEMUIEnhancer : public UIAdapterDelegate, public std::enable_shared_from_this<ZEMUIEnhancer> {
public:
    enum class ActionMenuIndex : std::int64_t { urgentState = 0, clearHistory = 1, resolveConversation = 2 };

    // The pause after the last change that ends a burst of typing.
    static constexpr double userTypingInactivityInterval = 2.0;

    ZEMUIEnhancer() = default;
    ~ZEMUIEnhancer() override;

    // True between the COMPOSING it sent and the next ACTIVE it sent.
    bool didSendUserTyping = false;

    bool respondsToSelector(Selector selector) const override;
    bool sendClickedWithMessage(const std::string& message, const Conversation& inConversation) override;
    void executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& viewController, std::int64_t index,
                              const Conversation& conversation, std::function<void()> complition) override;
    void textViewDidBeginEditingWithConversation(const Conversation& conversation) override;
    void textViewDidEndEditingWithConversation(const Conversation& conversation) override;
    bool textViewShouldChangeTextInRange(platform::ui::TextView& textView, platform::ui::TextRange range,
                                         const std::string& replacementText, const Conversation& conversation) override;
    bool shouldSetUIReadOnly(const Conversation& conversation) override;

    // The idle timer's target.
    void handleUserTypingInactivity(const Conversation& conversation);
    void sendVisitorIsTypingState(bool typing, const Conversation& conversation);

    // Whether the screen should offer the action at all. Ending a conversation needs an engine
    // operation that closes it from the consumer's side, which the engine does not have, so
    // resolving is not offered (rather than confirmed and then ignored).
    static bool offersAction(ActionMenuIndex index);

private:
    void markUrgent(const std::shared_ptr<platform::ui::ViewController>& viewController,
                    const Conversation& conversation, std::function<void()> complition);
    void clearHistory(const std::shared_ptr<platform::ui::ViewController>& viewController,
                      std::function<void()> complition);
    void scheduleInactivity(const Conversation& conversation);

    // The pending idle request of each conversation (the request holds the conversation).
    // Held weakly: the run loop holds a timer until it fires, and the timer holds the adapter.
    std::map<const QVConversationEntity*, std::weak_ptr<platform::dispatch::Timer>> inactivityTimers_;
};

}  // namespace orvanta
