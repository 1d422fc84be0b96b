#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationParamProtocol;
class QVConversationEntity;
class QVMessageEntity;
struct TTRModel;

// The conversation engine's callbacks. The handler calls them directly, on the thread of the
// operation that reports; every one has an empty default so a receiver implements what it needs.
class ZEMConversationHandlerDelegate {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;

    virtual ~ZEMConversationHandlerDelegate() = default;

    virtual void conversationDidResolve(const Conversation&, bool /*isAgentSide*/,
                                        const std::optional<platform::foundation::Date>& /*endTime*/) {}
    // A close that asks the consumer for a survey: the conversation is resolved all the same, but
    // conversationDidResolve is not called, so that a screen can ask its survey first.
    virtual void conversationDidResolveWithSurvey(const Conversation&, bool /*isAgentSide*/,
                                                  const std::optional<platform::foundation::Date>& /*endTime*/) {}
    virtual void retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& /*conversationQuery*/,
                                                         float /*completed*/, float /*total*/) {}
    virtual void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& /*conversationQuery*/,
                                                            bool /*isFinished*/, int /*fetchedConversationCount*/,
                                                            const std::optional<Messages>& /*fetchedMessages*/) {}
    virtual void didSend(const Messages& /*messages*/, const Conversation& /*conversation*/) {}
    virtual void didReceive(const Messages& /*messages*/, const Conversation& /*conversation*/) {}
    virtual void newConversationCreated(const Conversation&) {}
    virtual void urgentRequestDidFinish(const Conversation&) {}
    virtual void urgentRequestDidFail(const Conversation&, const platform::foundation::Error& /*error*/) {}
    virtual void chatStateDidChange(const Conversation&, const std::string& /*state*/) {}
    virtual void messagesStatusDidChange(const Conversation&, const Messages& /*messages*/) {}
    virtual void conversationInitializedOnZEM(const Conversation&) {}
    virtual void didReceiveTTRUpdate(const Conversation&, const TTRModel& /*ttr*/) {}
    // The back end said the off hours of the conversation's brand are over, with no time to respond
    // to report (a report without a delay says as much by itself).
    virtual void offHoursDidEnd(const Conversation&) {}
};

}  // namespace orvanta
