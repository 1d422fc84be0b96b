#pragma once

#include "engine/handler/ZEMConversationHandlerDelegate.h"

#include <memory>
#include <vector>

namespace orvanta {

// The engine manager's delegate while the session lives: hands every forwarded callback to each
// receiver that still lives (the conversations followed by every live Messaging object), in the
// order they were added. Main queue only.
class EngineEventFanOut final : public ZEMConversationHandlerDelegate {
public:
    void add(std::weak_ptr<ZEMConversationHandlerDelegate> receiver);

    void conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                const std::optional<platform::foundation::Date>& endTime) override;
    void conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                          const std::optional<platform::foundation::Date>& endTime) override;
    void retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                 float completed, float total) override;
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages) override;
    void didSend(const Messages& messages, const Conversation& conversation) override;
    void didReceive(const Messages& messages, const Conversation& conversation) override;
    void newConversationCreated(const Conversation& conversation) override;
    void urgentRequestDidFinish(const Conversation& conversation) override;
    void urgentRequestDidFail(const Conversation& conversation, const platform::foundation::Error& error) override;
    void chatStateDidChange(const Conversation& conversation, const std::string& state) override;
    void messagesStatusDidChange(const Conversation& conversation, const Messages& messages) override;
    void conversationInitializedOnZEM(const Conversation& conversation) override;
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) override;
    void offHoursDidEnd(const Conversation& conversation) override;

private:
    // Calls f on each live receiver; forgets the ones that are gone.
    template <typename F>
    void each(F&& f);

    std::vector<std::weak_ptr<ZEMConversationHandlerDelegate>> receivers_;
};

}  // namespace orvanta
