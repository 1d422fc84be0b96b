#pragma once

#include "engine/handler/ZEMConversationHandlerDelegate.h"

#include <memory>
#include <string>

namespace orvanta {

class ConversationViewController;

// The screen's answers to the engine's events: received messages bring the end of the list
// into view (and buzz for the agent's when asked to), a finished history fetch or a resolved
// or new conversation rebuilds the list, time-to-respond updates go to the banner timer.
// The engine tells every brand's events; the screen answers only those of its own brand.
// Main queue only.
class ConversationEngineCallbacks {
public:
    using Conversation = ZEMConversationHandlerDelegate::Conversation;
    using Messages = ZEMConversationHandlerDelegate::Messages;

    static constexpr double accessibilityFocusDelay = 0.5;

    explicit ConversationEngineCallbacks(ConversationViewController& screen) : screen_(screen) {}

    void didReceive(const Messages& messages, const Conversation& conversation);
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages);
    void conversationDidResolve(const Conversation& conversation);
    void newConversationCreated(const Conversation& conversation);
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr);
    void offHoursDidEnd(const Conversation& conversation);
    void assignedAgentRemovedFromConversation(const Conversation& conversation);
    void agentDidChangeUserInputText(const std::string& text);
    // Any thread: the screen's part runs on the main queue, while the screen lives.
    void chatStateDidChange(const Conversation& conversation, const std::string& state);
    void messagesStatusDidChange(const Conversation& conversation, const Messages& messages);
    void didSend(const Messages& messages, const Conversation& conversation);

private:
    // Of the brand the screen shows.
    static bool isShown(const ConversationViewController& screen, const Conversation& conversation);
    bool isShown(const Conversation& conversation) const { return isShown(screen_, conversation); }
    bool isShown(const std::shared_ptr<ConversationParamProtocol>& conversationQuery) const;

    ConversationViewController& screen_;
};

}  // namespace orvanta
