/*
 * Passes each engine callback on to a changing set of receivers. Every override does nothing but
 * wrap its own call in a lambda and give it to each, which prunes the list, copies it and runs the
 * lambda on the receivers still alive. The calls are synchronous and one after another, so a slow
 * receiver holds up those behind it and the engine's caller.
 */
#include "facade/EngineEventFanOut.h"

#include "platform/dispatch/Queue.h"

#include <algorithm>

namespace orvanta {

// Holds the receiver weakly, so its owner has to keep it alive and no removal call is needed.
// Duplicates are not looked for: a receiver added twice gets each event twice.
void EngineEventFanOut::add(std::weak_ptr<ZEMConversationHandlerDelegate> receiver) {
    platform::dispatch::assertMain("EngineEventFanOut::add");
    receivers_.push_back(std::move(receiver));
}

template <typename F>
void EngineEventFanOut::each(F&& f) {
    // Pruning happens only when an event arrives, so expired entries stay in the list until then.
    // With A, B and C added and B gone, this leaves A and C in their order.
    std::erase_if(receivers_, [](const auto& receiver) { return receiver.expired(); });
    // A receiver may add another while it is called: work on a copy.
    const auto receivers = receivers_;
    // A receiver added during this loop gets its first call with the next event. The copy holds
    // weak pointers too, so one destroyed by an earlier receiver's call fails to lock and is
    // skipped, while a locked one stays alive until its call returns.
    for (const auto& receiver : receivers) {
        if (const auto live = receiver.lock()) f(*live);
    }
}

void EngineEventFanOut::conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                               const std::optional<platform::foundation::Date>& endTime) {
    // Capturing by reference is enough here and in the overrides below, because each has finished
    // with the lambda before it returns; a delivery made later would need copies of the arguments.
    each([&](auto& r) { r.conversationDidResolve(conversation, isAgentSide, endTime); });
}

void EngineEventFanOut::conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                                         const std::optional<platform::foundation::Date>& endTime) {
    each([&](auto& r) { r.conversationDidResolveWithSurvey(conversation, isAgentSide, endTime); });
}

void EngineEventFanOut::retrieveHistoryQueryMessagesDidProgress(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery, float completed, float total) {
    each([&](auto& r) { r.retrieveHistoryQueryMessagesDidProgress(conversationQuery, completed, total); });
}

void EngineEventFanOut::retrieveHistoryQueryMessagesStateDidChange(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery, bool isFinished, int fetchedConversationCount,
    const std::optional<Messages>& fetchedMessages) {
    each([&](auto& r) {
        r.retrieveHistoryQueryMessagesStateDidChange(conversationQuery, isFinished, fetchedConversationCount,
                                                     fetchedMessages);
    });
}

void EngineEventFanOut::didSend(const Messages& messages, const Conversation& conversation) {
    each([&](auto& r) { r.didSend(messages, conversation); });
}

void EngineEventFanOut::didReceive(const Messages& messages, const Conversation& conversation) {
    each([&](auto& r) { r.didReceive(messages, conversation); });
}

void EngineEventFanOut::newConversationCreated(const Conversation& conversation) {
    each([&](auto& r) { r.newConversationCreated(conversation); });
}

void EngineEventFanOut::urgentRequestDidFinish(const Conversation& conversation) {
    each([&](auto& r) { r.urgentRequestDidFinish(conversation); });
}

void EngineEventFanOut::urgentRequestDidFail(const Conversation& conversation, const platform::foundation::Error& error) {
    each([&](auto& r) { r.urgentRequestDidFail(conversation, error); });
}

void EngineEventFanOut::chatStateDidChange(const Conversation& conversation, const std::string& state) {
    each([&](auto& r) { r.chatStateDidChange(conversation, state); });
}

void EngineEventFanOut::messagesStatusDidChange(const Conversation& conversation, const Messages& messages) {
    each([&](auto& r) { r.messagesStatusDidChange(conversation, messages); });
}

void EngineEventFanOut::conversationInitializedOnZEM(const Conversation& conversation) {
    each([&](auto& r) { r.conversationInitializedOnZEM(conversation); });
}

void EngineEventFanOut::didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) {
    each([&](auto& r) { r.didReceiveTTRUpdate(conversation, ttr); });
}

void EngineEventFanOut::offHoursDidEnd(const Conversation& conversation) {
    each([&](auto& r) { r.offHoursDidEnd(conversation); });
}

}  // namespace orvanta
