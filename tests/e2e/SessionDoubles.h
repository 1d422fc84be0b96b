#pragma once

// The neighbours of the session model that the library does not have yet (the conversation
// engine, the stored model, a conversation screen), as recorders. The end-to-end tests run the
// real session model and transport through them, so what the back end sends shows up here.

#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/GeneralResponseEvent.h"
#include "session/model/ConversationEngine.h"
#include "session/model/QVModelDelegate.h"
#include "session/model/SessionConversation.h"
#include "session/model/SessionMessage.h"
#include "session/model/SessionStore.h"
#include "session/model/SessionUser.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

class RecordedConversation final : public SessionConversation {
public:
    RecordedConversation(std::string brandId, std::string dialogId)
        : brandId_(std::move(brandId)), dialogId_(std::move(dialogId)) {}
    std::string brandId() const override { return brandId_; }
    std::string handlerId() const override { return dialogId_; }

private:
    std::string brandId_;
    std::string dialogId_;
};

class RecordedUser final : public SessionUser {
public:
    explicit RecordedUser(std::string uid) : uid_(std::move(uid)) {}
    std::string uid() const override { return uid_; }

private:
    std::string uid_;
};

class RecordedMessage final : public SessionMessage {
public:
    RecordedMessage(std::shared_ptr<SessionConversation> owner, std::int64_t sequence)
        : sequence(sequence), owner_(std::move(owner)) {}
    MessageStatus status() const override { return status_; }
    void setStatus(MessageStatus status) override { status_ = status; }
    void setLastSendingTimestamp(platform::foundation::Date) override {}
    std::shared_ptr<SessionConversation> ownerConversation() const override { return owner_; }

    const std::int64_t sequence;

private:
    std::shared_ptr<SessionConversation> owner_;
    MessageStatus status_ = MessageStatus::distributed;
};

class RecordingStore final : public SessionStore {
public:
    explicit RecordingStore(std::string consumerId) : user(std::make_shared<RecordedUser>(std::move(consumerId))) {}
    void loadUserID() override {}
    std::shared_ptr<SessionUser> localUser() override { return user; }
    std::vector<std::shared_ptr<SessionConversation>> allOpenConversations() override { return openConversations; }
    void saveContext() override {}

    std::shared_ptr<SessionUser> user;
    std::vector<std::shared_ptr<SessionConversation>> openConversations;
};

// Keeps everything the model hands over. A live event of a known conversation becomes a message
// of that conversation, as the real engine's would, so that the model passes it to the screens.
class RecordingEngine final : public ConversationEngine {
public:
    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID) override {
        calls.push_back("changeNotification:" + socketID);
        changeNotifications.push_back(notification);
    }
    void sendPendingMessages(const Conversation& conversation) override {
        calls.push_back("sendPendingMessages:" + conversation->handlerId());
    }
    void publishChatState(const Conversation& conversation, const std::string& chatState) override {
        calls.push_back("publishChatState:" + conversation->handlerId() + ":" + chatState);
    }
    std::shared_ptr<SessionMessage> onlineEventDistributionReceived(const OnlineEventDistribution& event) override {
        events.push_back(event);
        if (!event.body || !event.body->dialogId || !event.body->sequence) return nullptr;
        for (const auto& conversation : conversations) {
            if (conversation->handlerId() == *event.body->dialogId) {
                return std::make_shared<RecordedMessage>(conversation, *event.body->sequence);
            }
        }
        return nullptr;
    }
    void publishMessage(const Conversation& conversation, const std::shared_ptr<SessionMessage>&, const std::string&,
                        std::function<void()>, std::function<void(const platform::foundation::Error&)>) override {
        calls.push_back("publishMessage:" + conversation->handlerId());
    }
    void retrieveNewMessages(const Conversation& conversation, std::optional<int>,
                             std::function<void(const Messages&)> completion,
                             std::function<void(const platform::foundation::Error&)>) override {
        calls.push_back("retrieveNewMessages:" + conversation->handlerId());
        if (completion) completion({});
    }
    void setClockDiff(std::int64_t milliseconds) override {
        calls.push_back("setClockDiff");
        clockDiff_ = milliseconds;
    }
    void setSubscription(const std::string& brandId, const std::string& subscriptionId) override {
        subscriptions[brandId] = subscriptionId;
    }
    std::optional<platform::foundation::Date> lastSubscriptionTime(const std::string&) const override {
        return std::nullopt;
    }
    std::shared_ptr<SessionMessage> createTextMessage(const Conversation&, const std::string&,
                                                      const std::optional<std::string>&, TextMessageType,
                                                      std::optional<platform::foundation::Date>,
                                                      std::optional<std::int64_t>,
                                                      const std::optional<std::string>&) override {
        return nullptr;
    }

    bool called(const std::string& call) const {
        for (const auto& each : calls) {
            if (each == call) return true;
        }
        return false;
    }
    // The live content events with a text, in arrival order.
    std::vector<const GeneralResponse::ContentEventBody*> textEvents() const {
        std::vector<const GeneralResponse::ContentEventBody*> texts;
        for (const auto& event : events) {
            if (event.body && event.body->event && event.body->event->textContent()) texts.push_back(event.body.get());
        }
        return texts;
    }

    std::vector<std::shared_ptr<SessionConversation>> conversations;
    std::vector<std::string> calls;
    std::optional<std::int64_t> clockDiff_;
    std::map<std::string, std::string> subscriptions;
    std::vector<ExConversationChangeNotification> changeNotifications;
    std::vector<OnlineEventDistribution> events;
};

// A conversation screen registered with the model.
class RecordingScreen final : public QVModelDelegate {
public:
    explicit RecordingScreen(std::shared_ptr<SessionConversation> conversation)
        : conversation_(std::move(conversation)) {}
    std::string identifier() const override { return conversation_->brandId(); }
    std::shared_ptr<SessionConversation> conversation() const override { return conversation_; }
    void connectionStateChanged(ConnectionState state) override { states.push_back(state); }
    void messagesAdded(const std::vector<std::shared_ptr<SessionMessage>>& messages,
                       const std::shared_ptr<SessionConversation>& conversation) override {
        for (const auto& message : messages) {
            if (message && conversation == conversation_) added.push_back(message);
        }
    }

    std::vector<ConnectionState> states;
    std::vector<std::shared_ptr<SessionMessage>> added;

private:
    std::shared_ptr<SessionConversation> conversation_;
};

}  // namespace orvanta::testing
