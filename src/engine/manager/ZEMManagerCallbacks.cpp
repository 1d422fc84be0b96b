// ZEMManager as the handler's delegate: a log line, the notifications the host observes, a little
// bookkeeping, and a forward to the manager's own delegate.

#include "engine/manager/ZEMManager.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

namespace {

using platform::foundation::NotificationCenter;

std::string orNil(const std::optional<std::string>& value) { return value.value_or("nil"); }

// Null gives "nil", so the callbacks can log before any of them has checked the conversation.
std::string handlerIdOf(const ZEMManager::Conversation& conversation) {
    return conversation ? conversation->handlerId() : std::string("nil");
}

// Ids, kinds and statuses only: message texts never reach these lines.
std::string describe(const ZEMManager::Messages& messages) {
    std::string out = "[";
    for (const auto& message : messages) {
        if (out.size() > 1) out += ", ";
        out += message ? message->description() : std::string("nil");
    }
    return out + "]";
}

// The conversation's back-end id as the notification's object; none without one.
std::any uidObject(const ZEMManager::Conversation& conversation) {
    if (!conversation) return {};
    if (auto uid = conversation->uid()) return *uid;
    return {};
}

}  // namespace

// The order is the local notice, the bookkeeping, the delegate, then the notification, so the
// delegate has the notice message before it hears that the conversation ended. A null conversation
// skips the notice, but the delegate is still told and the notification is still posted.
void ZEMManager::conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                        const std::optional<Date>& endTime) {
    QVLOG_INFO("conversationDidResolve for conversation: " + (conversation ? orNil(conversation->uid()) : "nil") +
               " handlerID: " + handlerIdOf(conversation) +
               ", closeReason: " + (conversation ? orNil(conversation->closeReason()) : "nil"));
    // Two filters apply: an automatically resolved conversation stops here, and
    // createResolveLocalMessage returns null for a close reason that is neither the agent nor the
    // consumer. Without an end time the notice is dated from the present moment.
    if (conversation && !conversation->isResolvedAutomatically()) {
        if (auto notice = createResolveLocalMessage(conversation, endTime.value_or(Date::now()))) {
            didSend({notice}, conversation);
        }
    }
    std::string brandID;
    if (conversation) {
        if (auto brand = conversation->ownerBrand()) brandID = brand->uid();
    }
    // Once the conversation is resolved its brand no longer has a time to respond, so
    // getEffectiveTTRTime answers with nothing until a new entry is set. Erasing a brand that has
    // no entry does nothing.
    effectiveTTRTimes.erase(brandID);
    if (auto target = forwardTarget()) target->conversationDidResolve(conversation, isAgentSide, endTime);
    // The object here is the conversation itself, whereas CONVERSATION_STARTED carries the id from
    // uidObject, so observers have to read the two differently.
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_RESOLVED, conversation);
}

// Forwarded at once on the calling thread, while the state change below is queued on the main
// queue. Progress reported right after a state change can therefore reach the delegate first.
void ZEMManager::retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                         float completed, float total) {
    if (auto target = forwardTarget()) target->retrieveHistoryQueryMessagesDidProgress(conversationQuery, completed, total);
}

void ZEMManager::retrieveHistoryQueryMessagesStateDidChange(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery, bool isFinished, int fetchedConversationCount,
    const std::optional<Messages>& fetchedMessages) {
    // The queued block must not keep the manager alive. If the manager is gone when the block
    // runs, neither the clean-up nor the forward happens.
    std::weak_ptr<ZEMManager> weakSelf = weak_from_this();
    // The query and the messages are captured by value, because the references passed in may no
    // longer be valid when the block runs.
    platform::dispatch::Queue::main().async([weakSelf, conversationQuery, isFinished, fetchedConversationCount,
                                             fetchedMessages] {
        auto self = weakSelf.lock();
        if (!self) return;
        QVLOG_TRACE("retrieveHistoryQueryMessagesStateDidChange, isFinished: " + std::string(isFinished ? "true" : "false") +
                    ", fetchedConversationCount: " + std::to_string(fetchedConversationCount));
        // Placeholders are removed before the delegate is told, so it does not find them next to
        // the fetched conversations. A fetch that brought nothing leaves them in place.
        if (fetchedConversationCount > 0) self->clearInitialCreatedConversations(conversationQuery);
        // The delegate is looked up when the block runs, not when it was queued, so a delegate
        // exchanged in between gets the call.
        if (auto target = self->forwardTarget()) {
            target->retrieveHistoryQueryMessagesStateDidChange(conversationQuery, isFinished, fetchedConversationCount,
                                                               fetchedMessages);
        }
    });
}

// Besides the handler, the manager calls this itself: sendMessage reports a new message with its
// masking notice, and conversationDidResolve reports the resolve notice.
void ZEMManager::didSend(const Messages& messages, const Conversation& conversation) {
    QVLOG_INFO("newMessageReceived for conversation: " + handlerIdOf(conversation) + ", messages: " + describe(messages));
    if (auto target = forwardTarget()) target->didSend(messages, conversation);
}

void ZEMManager::didReceive(const Messages& messages, const Conversation& conversation) {
    QVLOG_INFO("didReceiveMessages for conversation: " + handlerIdOf(conversation) + ", messages: " + describe(messages));
    if (auto target = forwardTarget()) target->didReceive(messages, conversation);
}

void ZEMManager::newConversationCreated(const Conversation& conversation) {
    QVLOG_INFO("newConversationCreated: " + handlerIdOf(conversation));
    // The fetch is started before the delegate hears of the conversation. With both callbacks
    // null, its outcome is not reported back to this method.
    if (conversation) retrieveNewMessages(conversation, nullptr, nullptr);
    if (auto target = forwardTarget()) target->newConversationCreated(conversation);
    // conversationInitializedOnZEM posts the same notification, so a conversation that goes
    // through both callbacks is announced twice.
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_STARTED, uidObject(conversation));
}

void ZEMManager::urgentRequestDidFinish(const Conversation& conversation) {
    QVLOG_INFO("urgentRequestDidFinish for conversation: " + handlerIdOf(conversation));
    if (auto target = forwardTarget()) target->urgentRequestDidFinish(conversation);
}

void ZEMManager::urgentRequestDidFail(const Conversation& conversation, const Error& error) {
    QVLOG_INFO("urgentRequestDidFail for conversation: " + handlerIdOf(conversation) +
               ", error: " + DescriptionText::error(error));
    if (auto target = forwardTarget()) target->urgentRequestDidFail(conversation, error);
}

void ZEMManager::chatStateDidChange(const Conversation& conversation, const std::string& state) {
    QVLOG_TRACE("chatStateDidChange for conversation: " + handlerIdOf(conversation));
    if (auto target = forwardTarget()) target->chatStateDidChange(conversation, state);
    // The delegate gets the raw state, observers only a flag: exactly "COMPOSING" gives true and
    // every other string gives false. The notification has no object, so it does not tell which
    // conversation changed.
    NotificationCenter::defaultCenter().post(QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED, {},
                                             {{"state", std::any(state == "COMPOSING")}});
}

void ZEMManager::messagesStatusDidChange(const Conversation& conversation, const Messages& messages) {
    QVLOG_TRACE("messagesStatusDidChange for conversation: " + handlerIdOf(conversation) +
                ", message: " + describe(messages));
    if (auto target = forwardTarget()) target->messagesStatusDidChange(conversation, messages);
}

// Only observers learn of this step; the manager's delegate is not called.
void ZEMManager::conversationInitializedOnZEM(const Conversation& conversation) {
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_STARTED, uidObject(conversation));
}

// The conversation is not checked here, so newConversationCreated tests it before calling. Either
// callback may be empty, and both are moved on to the handler.
void ZEMManager::retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                                     Failure failure) {
    QVLOG_TRACE("retrieveNewMessages for conversation: " + handlerIdOf(conversation));
    ZEMConversationHandler::instance().retrieveNewMessages(conversation, std::nullopt, std::move(completion),
                                                           std::move(failure));
}

}  // namespace orvanta
