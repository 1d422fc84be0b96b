/*
 * Gives the session model simple answers and keeps what it passes on in public fields, which a
 * test fills beforehand or reads afterwards. The store replies from its fields, while the engine
 * logs calls as strings and keeps events and notifications whole. A live event becomes a message
 * only if its conversation is in the engine's list; the model can then pass that message to the
 * screen, which collects it. The screen compares conversations by pointer, so the engine's list
 * and the screen must share the same entity object.
 */
#pragma once

// The neighbours of the session model as recorders (the conversation engine, the session's view
// of the stored model, a conversation screen). The end-to-end tests run the
// real session model and transport through them, so what the back end sends shows up here.

#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "session/model/ConversationEngine.h"
#include "session/model/QVModelDelegate.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/DataManager.h"
#include "session/model/SessionStore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// Loading and saving do nothing, so the model sees just what the test has put in the two fields.
// Until user is set, localUser() returns null.
class RecordingStore final : public SessionStore {
public:
    void loadUserID() override {}
    std::shared_ptr<QVUserEntity> localUser() override { return user; }
    std::vector<std::shared_ptr<QVConversationEntity>> allOpenConversations() override { return openConversations; }
    void saveContext() override {}

    std::shared_ptr<QVUserEntity> user;
    std::vector<std::shared_ptr<QVConversationEntity>> openConversations;
};

// Keeps everything the model hands over. A live event of a known conversation becomes a message
// of that conversation, as the real engine's would, so that the model passes it to the screens.
class RecordingEngine final : public ConversationEngine {
public:
    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID) override {
        // Only the socket ID goes into the call log; the notification itself is kept in a list of
        // its own, in the same order.
        calls.push_back("changeNotification:" + socketID);
        changeNotifications.push_back(notification);
    }
    void sendPendingMessages(const Conversation& conversation) override {
        // The handler ID becomes part of the entry: for "d1" it reads "sendPendingMessages:d1".
        // The conversation is dereferenced, so it must not be null.
        calls.push_back("sendPendingMessages:" + conversation->handlerId());
    }
    void publishChatState(const Conversation& conversation, const std::string& chatState) override {
        calls.push_back("publishChatState:" + conversation->handlerId() + ":" + chatState);
    }
    std::shared_ptr<QVMessageEntity> onlineEventDistributionReceived(const OnlineEventDistribution& event) override {
        // Recorded before any check, so an event that yields no message still shows up in events
        // and textEvents().
        events.push_back(event);
        // The dialog ID picks the conversation and the sequence numbers the message; without
        // either, the model gets null.
        if (!event.body || !event.body->dialogId || !event.body->sequence) return nullptr;
        for (const auto& conversation : conversations) {
            if (conversation->uid() == *event.body->dialogId) {
                // The message receives just its owner and sequence here, not the event's text.
                // Tests that need the text find it through textEvents().
                auto message = DataManager::instance().createObject<QVMessageEntity>(true);
                message->setOwnerConversation(conversation);
                message->setSequence(*event.body->sequence);
                return message;
            }
        }
        return nullptr;
    }
    void retrieveNewMessages(const Conversation& conversation, std::optional<int>,
                             std::function<void(const Messages&)> completion,
                             std::function<void(const platform::foundation::Error&)>) override {
        calls.push_back("retrieveNewMessages:" + conversation->handlerId());
        // Completes before the call returns, with an empty list, so the model goes on as if
        // nothing new were stored. The error callback is not used.
        if (completion) completion({});
    }
    void setClockDiff(std::int64_t milliseconds) override {
        calls.push_back("setClockDiff");
        // Empty until the first call, then the latest value; the log entry carries no number.
        clockDiff_ = milliseconds;
    }
    void setSubscription(const std::string& brandId, const std::string& subscriptionId) override {
        subscriptions[brandId] = subscriptionId;
    }
    std::optional<platform::foundation::Date> lastSubscriptionTime(const std::string&) const override {
        // No brand has an earlier subscription time, whatever setSubscription() has recorded.
        return std::nullopt;
    }
    bool called(const std::string& call) const {
        for (const auto& each : calls) {
            // Compares whole entries: "publishChatState" does not match
            // "publishChatState:d1:ACTIVE", so the caller must spell out the handler ID and state.
            if (each == call) return true;
        }
        return false;
    }
    // The live content events with a text, in arrival order.
    std::vector<const GeneralResponse::ContentEventBody*> textEvents() const {
        std::vector<const GeneralResponse::ContentEventBody*> texts;
        for (const auto& event : events) {
            // The pointers do not own the bodies, which stay alive through events; use them while
            // the engine and its list exist.
            if (event.body && event.body->event && event.body->event->textContent()) texts.push_back(event.body.get());
        }
        return texts;
    }

    // To be filled by the test; an event for a dialog not listed here is recorded but makes no
    // message.
    std::vector<std::shared_ptr<QVConversationEntity>> conversations;
    std::vector<std::string> calls;
    std::optional<std::int64_t> clockDiff_;
    std::map<std::string, std::string> subscriptions;
    std::vector<ExConversationChangeNotification> changeNotifications;
    std::vector<OnlineEventDistribution> events;
};

// A conversation screen registered with the model.
class RecordingScreen final : public QVModelDelegate {
public:
    explicit RecordingScreen(std::shared_ptr<QVConversationEntity> conversation)
        : conversation_(std::move(conversation)) {}
    std::string identifier() const override {
        // The conversation must not be null. One without a brand gives an empty identifier.
        const auto brand = conversation_->ownerBrand();
        return brand ? brand->uid() : std::string();
    }
    std::shared_ptr<QVConversationEntity> conversation() const override { return conversation_; }
    // Appends instead of overwriting, so a test can check the order of the states and not just the
    // last one.
    void connectionStateChanged(ConnectionState state) override { states.push_back(state); }
    void messagesAdded(const std::vector<std::shared_ptr<QVMessageEntity>>& messages,
                       const std::shared_ptr<QVConversationEntity>& conversation) override {
        for (const auto& message : messages) {
            // Skips null messages and those of another conversation object, even one with the same
            // ID, since the pointers are compared.
            if (message && conversation == conversation_) added.push_back(message);
        }
    }

    std::vector<ConnectionState> states;
    std::vector<std::shared_ptr<QVMessageEntity>> added;

private:
    std::shared_ptr<QVConversationEntity> conversation_;
};

}  // namespace orvanta::testing
