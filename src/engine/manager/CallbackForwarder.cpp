/*
 * Passes the conversation handler's callbacks on to up to two receivers, the screen's delegate and
 * the host's. A typical callback writes a log line and then goes through forward, which picks the
 * receivers; a few do more around that step. Closing a conversation first sends a local notice and
 * clears the brand's stored time, a new conversation starts a fetch of its messages, and a history
 * report that fetched conversations clears placeholders first. Where a callback also posts a
 * notification, it does so after the receivers were called. The history state report is put off to
 * a later turn of the main queue and guarded by alive_.
 */
#include "engine/manager/CallbackForwarder.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/PlaceholderConversations.h"
#include "engine/manager/ResolveNotices.h"
#include "engine/manager/SubscriptionTimes.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/pacing/TTRModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "session/support/DescriptionText.h"

#include <any>

namespace orvanta {

namespace {

using platform::foundation::NotificationCenter;

std::string orNil(const std::optional<std::string>& value) { return value.value_or("nil"); }

std::string handlerIdOf(const CallbackForwarder::Conversation& conversation) {
    return conversation ? conversation->handlerId() : std::string("nil");
}

// Ids, kinds and statuses only: message texts never reach these lines.
std::string describe(const CallbackForwarder::Messages& messages) {
    std::string out = "[";
    for (const auto& message : messages) {
        // The opening bracket alone has length 1, so a longer string means an item is already in.
        // Messages A and B give "[A, B]", and an empty list gives "[]".
        if (out.size() > 1) out += ", ";
        out += message ? message->description() : std::string("nil");
    }
    return out + "]";
}

// The conversation's back-end id as the notification's object; none without one.
std::any uidObject(const CallbackForwarder::Conversation& conversation) {
    if (!conversation) return {};
    // The any holds a plain std::string, not an optional, so an observer must cast to that type.
    // An empty any stands for a missing conversation as well as for a missing uid.
    if (auto uid = conversation->uid()) return *uid;
    return {};
}

}  // namespace

template <typename F>
void CallbackForwarder::forward(F&& f) const {
    // Both receivers are locked before either is called. They stay alive through the calls even if
    // a callback drops the last other reference, and a receiver swapped during the first call
    // takes effect from the next callback on. With the same object in both places, it is called
    // once.
    const auto screen = delegate.lock();
    const auto host = hostReceiver.lock();
    if (screen) f(*screen);
    if (host && host != screen) f(*host);
}

void CallbackForwarder::conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                        const std::optional<Date>& endTime) {
    QVLOG_INFO("conversationDidResolve for conversation: " + (conversation ? orNil(conversation->uid()) : "nil") +
               " handlerID: " + handlerIdOf(conversation) +
               ", closeReason: " + (conversation ? orNil(conversation->closeReason()) : "nil"));
    // A conversation that was resolved automatically gets no local notice. Otherwise the notice,
    // if one is made, goes out through didSend first, so receivers hear of the closing message
    // before they hear that the conversation is closed. Without an end time the notice is dated
    // now.
    if (conversation && !conversation->isResolvedAutomatically()) {
        if (auto notice = notices_.createResolveLocalMessage(conversation, endTime.value_or(Date::now()))) {
            didSend({notice}, conversation);
        }
    }
    std::string brandID;
    if (conversation) {
        if (auto brand = conversation->ownerBrand()) brandID = brand->uid();
    }
    // nullopt clears the time kept for this brand before the receivers are called, so one that
    // reads it during the callback finds it already gone.
    times_.setEffectiveTTRTime(std::nullopt, brandID);
    forward([&](auto& target) { target.conversationDidResolve(conversation, isAgentSide, endTime); });
    // Here the object is the conversation pointer itself, unlike CONVERSATION_STARTED, which
    // carries the uid string.
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_RESOLVED, conversation);
}

void CallbackForwarder::conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                                         const std::optional<Date>& endTime) {
    QVLOG_INFO("conversationDidResolveWithSurvey for conversation: " +
               (conversation ? orNil(conversation->uid()) : "nil") + " handlerID: " + handlerIdOf(conversation));
    forward([&](auto& target) { target.conversationDidResolveWithSurvey(conversation, isAgentSide, endTime); });
}

void CallbackForwarder::retrieveHistoryQueryMessagesDidProgress(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                         float completed, float total) {
    // Called in the caller's own turn, while the state report below waits for a later one. A
    // progress call made after a state change can therefore reach the receivers before it.
    forward([&](auto& target) { target.retrieveHistoryQueryMessagesDidProgress(conversationQuery, completed, total); });
}

void CallbackForwarder::retrieveHistoryQueryMessagesStateDidChange(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery, bool isFinished, int fetchedConversationCount,
    const std::optional<Messages>& fetchedMessages) {
    // The queued block holds a raw this, so it also takes a weak reference to alive_, which dies
    // with this object. The test must stay the first thing the block does, ahead of any use of a
    // member.
    std::weak_ptr<bool> alive = alive_;
    platform::dispatch::Queue::main().async([this, alive, conversationQuery, isFinished, fetchedConversationCount,
                                             fetchedMessages] {
        if (alive.expired()) return;
        QVLOG_TRACE("retrieveHistoryQueryMessagesStateDidChange, isFinished: " + std::string(isFinished ? "true" : "false") +
                    ", fetchedConversationCount: " + std::to_string(fetchedConversationCount));
        // Placeholders go only when the query brought conversations; with a count of 0 they stay.
        // They are cleared before the forward, so a receiver that reloads in its callback no
        // longer finds them.
        if (fetchedConversationCount > 0) placeholders_.clearInitialCreatedConversations(conversationQuery);
        forward([&](auto& target) {
            target.retrieveHistoryQueryMessagesStateDidChange(conversationQuery, isFinished, fetchedConversationCount,
                                                              fetchedMessages);
        });
    });
}

void CallbackForwarder::didSend(const Messages& messages, const Conversation& conversation) {
    QVLOG_INFO("newMessageReceived for conversation: " + handlerIdOf(conversation) + ", messages: " + describe(messages));
    forward([&](auto& target) { target.didSend(messages, conversation); });
}

void CallbackForwarder::didReceive(const Messages& messages, const Conversation& conversation) {
    QVLOG_INFO("didReceiveMessages for conversation: " + handlerIdOf(conversation) + ", messages: " + describe(messages));
    forward([&](auto& target) { target.didReceive(messages, conversation); });
}

void CallbackForwarder::newConversationCreated(const Conversation& conversation) {
    QVLOG_INFO("newConversationCreated: " + handlerIdOf(conversation));
    // The fetch is asked for before the receivers hear of the conversation. No completion or
    // failure is passed, so its outcome does not come back to this method.
    if (conversation) retrieveNewMessages(conversation, nullptr, nullptr);
    forward([&](auto& target) { target.newConversationCreated(conversation); });
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_STARTED, uidObject(conversation));
}

void CallbackForwarder::urgentRequestDidFinish(const Conversation& conversation) {
    QVLOG_INFO("urgentRequestDidFinish for conversation: " + handlerIdOf(conversation));
    forward([&](auto& target) { target.urgentRequestDidFinish(conversation); });
}

void CallbackForwarder::urgentRequestDidFail(const Conversation& conversation, const Error& error) {
    QVLOG_INFO("urgentRequestDidFail for conversation: " + handlerIdOf(conversation) +
               ", error: " + DescriptionText::error(error));
    forward([&](auto& target) { target.urgentRequestDidFail(conversation, error); });
}

void CallbackForwarder::chatStateDidChange(const Conversation& conversation, const std::string& state) {
    QVLOG_TRACE("chatStateDidChange for conversation: " + handlerIdOf(conversation));
    forward([&](auto& target) { target.chatStateDidChange(conversation, state); });
    // The notification has no object and carries one bool, so it does not tell which conversation
    // changed. The comparison is exact: "COMPOSING" gives true, while any other text, "composing"
    // included, gives false. The receivers above get the full text instead.
    NotificationCenter::defaultCenter().post(QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED, {},
                                             {{"state", std::any(state == "COMPOSING")}});
}

void CallbackForwarder::messagesStatusDidChange(const Conversation& conversation, const Messages& messages) {
    QVLOG_TRACE("messagesStatusDidChange for conversation: " + handlerIdOf(conversation) +
                ", message: " + describe(messages));
    forward([&](auto& target) { target.messagesStatusDidChange(conversation, messages); });
}

void CallbackForwarder::conversationInitializedOnZEM(const Conversation& conversation) {
    // The same notification that newConversationCreated posts, but without a forward, log line or
    // fetch. Observers can thus get it from both places and should be ready for a repeat.
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_STARTED, uidObject(conversation));
}

void CallbackForwarder::retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                                     Failure failure) {
    QVLOG_TRACE("retrieveNewMessages for conversation: " + handlerIdOf(conversation));
    ZEMConversationHandler::instance().retrieveNewMessages(conversation, std::nullopt, std::move(completion),
                                                           std::move(failure));
}

void CallbackForwarder::didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) {
    QVLOG_TRACE("didReceiveTTRUpdate for conversation: " + (conversation ? conversation->handlerId() : std::string("nil")) +
                ", date: " + DescriptionText::date(ttr.effectiveTTR.timeIntervalSince1970()) + ", delay: " +
                (ttr.delay ? DescriptionText::date(ttr.delay->timeIntervalSince1970()) : std::string("nil")));
    // The new time is passed on but not stored in times_ here; this class touches that store when
    // a conversation is resolved.
    forward([&](auto& target) { target.didReceiveTTRUpdate(conversation, ttr); });
}

void CallbackForwarder::offHoursDidEnd(const Conversation& conversation) {
    QVLOG_TRACE("offHoursDidEnd for conversation: " + handlerIdOf(conversation));
    forward([&](auto& target) { target.offHoursDidEnd(conversation); });
}

}  // namespace orvanta
