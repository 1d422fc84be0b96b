#pragma once

#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class ConversationParamProtocol;
class PlaceholderConversations;
class ResolveNotices;
class SubscriptionTimes;
struct TTRModel;

// The manager's side of the handler's callbacks: a log line, the notifications the host
// observes, a little bookkeeping, and a forward to the manager's own delegate. Main queue only.
class CallbackForwarder {
public:
    using Conversation = ZEMConversationHandlerDelegate::Conversation;
    using Messages = ZEMConversationHandlerDelegate::Messages;
    using Date = platform::foundation::Date;
    using Error = platform::foundation::Error;
    using Failure = std::function<void(const Error&)>;

    CallbackForwarder(ResolveNotices& notices, PlaceholderConversations& placeholders, SubscriptionTimes& times)
        : notices_(notices), placeholders_(placeholders), times_(times) {}

    // Receiver of the forwarded callbacks; the conversation screen makes itself this one.
    std::weak_ptr<ZEMConversationHandlerDelegate> delegate;
    // A second receiver, the Messaging object's: the conversations a host follows keep hearing
    // the engine while a screen holds the delegate.
    std::weak_ptr<ZEMConversationHandlerDelegate> hostReceiver;

    void conversationDidResolve(const Conversation& conversation, bool isAgentSide, const std::optional<Date>& endTime);
    // Logged and forwarded only: the resolve notice and the resolved notification that the screens
    // observe belong to conversationDidResolve, which such a close does not call.
    void conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                          const std::optional<Date>& endTime);
    void retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                 float completed, float total);
    // Later on the main queue.
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages);
    void didSend(const Messages& messages, const Conversation& conversation);
    void didReceive(const Messages& messages, const Conversation& conversation);
    void newConversationCreated(const Conversation& conversation);
    void urgentRequestDidFinish(const Conversation& conversation);
    void urgentRequestDidFail(const Conversation& conversation, const Error& error);
    void chatStateDidChange(const Conversation& conversation, const std::string& state);
    void messagesStatusDidChange(const Conversation& conversation, const Messages& messages);
    void conversationInitializedOnZEM(const Conversation& conversation);
    void didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr);
    void offHoursDidEnd(const Conversation& conversation);

    // Asks the handler for the conversation's new messages (no count limit).
    void retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                             Failure failure);

private:
    // Calls f on the delegate, then on the host's receiver when that is another object.
    template <typename F>
    void forward(F&& f) const;

    ResolveNotices& notices_;
    PlaceholderConversations& placeholders_;
    SubscriptionTimes& times_;
    // Reports queued for later run only while this object lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvanta
