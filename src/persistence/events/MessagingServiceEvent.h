#pragma once

#include "foundation/constants/RawValue.h"
#include "protocol/GeneralResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Error;
}

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;
class QVUserEntity;

// One received conversation event with what the engine already resolved for it: its
// conversation, its sender, how it arrived and its sequence. Lives in memory while the
// engine handles it; never stored.
class MessagingServiceEvent {
public:
    // Matched exactly against the event's type text; structured content arrives as
    // "RichContentEvent".
    enum class MessagingServiceEventType { AcceptStatusEvent, ChatStateEvent, ContentEvent, StructuredContentEvent };
    // How the event arrived: in the answer to a message query, or live on the stream.
    enum class NotificationDistributionType { QUERY, REALTIME };

    // Stores each value; event and eventId come from the body (nothing without one).
    MessagingServiceEvent(MessagingServiceEventType messagingServiceEventType,
                          std::shared_ptr<GeneralResponse::ContentEventBody> data,
                          std::shared_ptr<QVConversationEntity> conversation, std::shared_ptr<QVUserEntity> sender,
                          std::optional<std::int64_t> sequence,
                          NotificationDistributionType notificationDistributionType);

    // The event of a received body, or null: without a body (not logged), without an event,
    // with a type text that is none of the four, or for a conversation without uid (each logged
    // at INFO with ids and types of the body, never its content).
    static std::shared_ptr<MessagingServiceEvent> fromData(const std::shared_ptr<GeneralResponse::ContentEventBody>& data,
                                                           const std::shared_ptr<QVConversationEntity>& conversation,
                                                           NotificationDistributionType distributionType,
                                                           const std::shared_ptr<QVUserEntity>& sender);
    // Always null: the failing road of fromData.
    static std::shared_ptr<MessagingServiceEvent> failure() { return nullptr; }

    // The body's ids, sequence and types for log lines; never its content.
    static std::string bodyDescription(const GeneralResponse::ContentEventBody& data);

    MessagingServiceEventType messagingServiceEventType;
    NotificationDistributionType notificationDistributionType;
    std::shared_ptr<GeneralResponse::ContentEventBody> data;
    std::shared_ptr<GeneralResponse::Event> event;
    std::optional<std::string> eventId;
    std::shared_ptr<QVConversationEntity> conversation;
    std::optional<std::int64_t> sequence;
    std::shared_ptr<QVUserEntity> sender;
    // Run by the engine once the file of a received file message is attached and its save queued.
    std::function<void(const std::shared_ptr<QVMessageEntity>&)> fileMessageCompletion;
    // Run by the engine, when set, if that file cannot be made.
    std::function<void(const platform::foundation::Error&)> fileMessageFailure;
};

std::string_view rawValue(MessagingServiceEvent::MessagingServiceEventType value);
std::string_view rawValue(MessagingServiceEvent::NotificationDistributionType value);

template <>
std::optional<MessagingServiceEvent::MessagingServiceEventType> fromRaw<MessagingServiceEvent::MessagingServiceEventType>(
    std::string_view text);
template <>
std::optional<MessagingServiceEvent::NotificationDistributionType>
fromRaw<MessagingServiceEvent::NotificationDistributionType>(std::string_view text);

}  // namespace orvanta
