#pragma once

#include "tools/backend/ConversationRecord.h"
#include "tools/backend/ServiceClock.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::backend {

struct PublishRequest;

// Where the service's live messages go: protocol messages (JSON text) and chat states for a
// consumer's stream. Called with the service's lock held, so that messages leave in the order
// of their sequences; the callee must only queue them.
struct Outbox {
    std::function<void(const std::string& consumerId, const std::string& json)> deliver;
    // "composing" or "active"
    std::function<void(const std::string& consumerId, const std::string& chatState)> chatState;
};

// The conversations of the service and everything that changes them: the consumer's publishes,
// the agent's events, closing, time to respond and off-hours, subscriptions and transcripts.
// Thread-safe; failures throw ApiError (4xx).
class MessagingService {
public:
    static constexpr std::size_t MaxConversations = 10000;
    static constexpr std::size_t MaxEventsPerConversation = 10000;

    struct BrandSettings {
        std::string ttrType = "NORMAL";
        std::int64_t ttrValue = 600;  // seconds
        std::optional<std::int64_t> offHoursUntil;  // milliseconds, service clock
    };

    // Told after a consumer's content (a text, a photo with its caption, a form) was accepted,
    // with its sequence (outside the service's lock).
    using ConsumerMessageObserver = std::function<void(const std::string& dialogId, const std::string& brandId,
                                                       const std::string& text, std::int64_t sequence)>;

    MessagingService(ServiceClock& clock, Outbox outbox);

    void setConsumerMessageObserver(ConsumerMessageObserver observer);

    // Answers of the REST endpoints.
    nlohmann::json clockAnswer() const;
    nlohmann::json subscribe(const std::string& consumerId, const std::string& brandId, std::int64_t lastTimeUpdated);
    nlohmann::json unsubscribe(const std::string& consumerId, const std::string& brandId);
    nlohmann::json transcript(const std::string& brandId, const std::string& dialogId, std::int64_t newerThan) const;
    nlohmann::json publish(const PublishRequest& request);

    // What the agent and the control API do. Unknown dialogs are refused with 404, closed ones
    // with 409.
    std::int64_t agentMessage(const std::string& dialogId, const std::string& agentId, const std::string& text);
    // Any event object; a ChatStateEvent is delivered without a sequence (result -1).
    std::int64_t agentEvent(const std::string& dialogId, const std::string& agentId, const nlohmann::json& event);
    // A text of the service's controller participant, which joins the conversation's participants
    // with its first message.
    std::int64_t controllerMessage(const std::string& dialogId, const std::string& controllerId, const std::string& text);
    void agentTyping(const std::string& dialogId, const std::string& agentId, bool composing);
    // Marks the given sequences (all of the consumer's unread ones when empty) with the status;
    // -1 when there was nothing to mark.
    std::int64_t agentAccept(const std::string& dialogId, const std::string& agentId, const std::string& status,
                             std::vector<std::int64_t> sequences);
    // Assigns the agent; false when it was assigned already.
    bool assignAgent(const std::string& dialogId, const std::string& agentId);
    // csat: a survey asked of the consumer with the close, as compact JSON text.
    void close(const std::string& dialogId, const std::string& reason,
               std::optional<std::string> csat = std::nullopt);
    void setTimeToRespond(const std::string& dialogId, const std::string& ttrType, std::int64_t ttrValue,
                          std::optional<std::int64_t> manualETTR);
    // Opens a conversation from the service's side; a new dialog id when none is given.
    std::string openConversation(const std::string& consumerId, const std::string& brandId,
                                 const std::optional<std::string>& dialogId);
    // The next consumer to subscribe to the brand without an open conversation there finds one
    // the service opened, as if the consumer had started it on another device: assigned to the
    // agent and, when a greeting is given, holding the agent's message (left for the transcript,
    // not pushed on the stream).
    void openOnNextSubscription(const std::string& brandId, const std::string& agentId,
                                const std::optional<std::string>& greeting);

    // The consumer's requests on the stream. Each refuses a dialog of another consumer with 403.
    void consumerChatState(const std::string& consumerId, const std::string& dialogId, const std::string& chatState);
    void consumerUrgency(const std::string& consumerId, const std::string& dialogId, const std::string& ttrType);
    std::string consumerRequestConversation(const std::string& consumerId, const std::string& brandId);

    // What the consumer published in a conversation other than texts: status reports, photos
    // and forms, in sequence order: [{"sequence", "eventId", "event"}]. 404 for an unknown dialog.
    nlohmann::json consumerReportsJson(const std::string& dialogId) const;

    void setBrandSettings(const std::string& brandId, BrandSettings settings);
    BrandSettings brandSettings(const std::string& brandId) const;

    // While held, the stream does not carry a consumer's own content events back to him (an echo
    // that is late); let go, the held ones leave in the order they were made.
    void holdConsumerEchoes(bool held);

    // Sends a message as it is to a consumer's stream (tests of the library's input handling).
    void sendRaw(const std::string& consumerId, const std::string& json);

    bool isOpen(const std::string& dialogId) const;
    std::optional<std::string> brandOf(const std::string& dialogId) const;
    std::optional<ConversationRecord> conversation(const std::string& dialogId) const;
    nlohmann::json conversationsJson(const std::optional<std::string>& consumerId,
                                     const std::optional<std::string>& brandId) const;
    nlohmann::json subscriptionsJson() const;

private:
    using SubscriptionKey = std::pair<std::string, std::string>;  // consumer, brand

    ConversationRecord& existing(const std::string& dialogId);
    ConversationRecord& openExisting(const std::string& dialogId);
    ConversationRecord& create(const std::string& consumerId, const std::string& brandId, const std::string& dialogId);
    std::int64_t append(ConversationRecord& conversation, EventRecord event);
    void touch(ConversationRecord& conversation);
    void notifyChange(const ConversationRecord& conversation);
    void deliver(const std::string& consumerId, const nlohmann::json& message);
    std::optional<std::int64_t> offHoursLocked(const std::string& brandId) const;
    std::int64_t publishLocked(const PublishRequest& request, bool& isNewText);
    void openWaitingLocked(const std::string& consumerId, const std::string& brandId);
    ConversationRecord& consumersOpen(const std::string& consumerId, const std::string& dialogId);

    ServiceClock& clock_;
    Outbox outbox_;
    mutable std::mutex mutex_;
    ConsumerMessageObserver observer_;
    bool echoesHeld_ = false;
    std::vector<std::pair<std::string, nlohmann::json>> heldEchoes_;
    std::map<std::string, ConversationRecord> conversations_;
    std::map<SubscriptionKey, std::string> subscriptions_;
    std::map<std::string, BrandSettings> brands_;
    struct WaitingOpen {
        std::string agentId;
        std::optional<std::string> greeting;
    };
    std::map<std::string, WaitingOpen> openOnSubscription_;  // by brand
    std::uint64_t nextSubscription_ = 1;
};

}  // namespace orvanta::backend
