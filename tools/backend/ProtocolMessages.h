#pragma once

#include "tools/backend/ConversationRecord.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::backend {

// The JSON shapes the service sends: answers and notifications in the protocol envelope
// ("kind", "reqId", "code", "type", "body"), content events, conversation details and changes.
class ProtocolMessages {
public:
    static constexpr const char* OnlineEventDistribution = ".zem.ms.OnlineEventDistribution";
    static constexpr const char* ExConversationChangeNotification = ".zem.aam.ExConversationChangeNotification";
    static constexpr const char* GetClock = ".GetClock";
    static constexpr const char* SubscribeExConversations = ".zem.aam.SubscribeExConversations";
    static constexpr const char* UnsubscribeExConversations = ".zem.aam.UnsubscribeExConversations";
    static constexpr const char* QueryMessages = ".zem.ms.QueryMessages";
    static constexpr const char* PublishEvent = ".zem.ms.PublishEvent";
    static constexpr const char* GenerateUploadUrl = ".zem.ms.GenerateURLForUploadFile";
    static constexpr const char* GenerateDownloadUrl = ".zem.ms.GenerateURLForDownloadFile";

    // Strict: envelopes leave out the members the protocol marks optional ("code", and an
    // answer's "type"). Set once, before anything is sent.
    static void setStrict(bool strict);

    // {"kind":"resp","reqId":..,"code":200,"type":..,"body":..}
    static nlohmann::json response(std::string_view type, std::string_view reqId, nlohmann::json body);
    // {"kind":"notification","type":..,"body":..}
    static nlohmann::json notification(std::string_view type, nlohmann::json body);
    // The answer to a refused request; "Success" false makes the library treat it as a failure.
    static nlohmann::json error(int status, std::string_view reason);

    // One event as delivered live and in transcripts.
    static nlohmann::json contentEventBody(const ConversationRecord& conversation, const EventRecord& event);
    // A chat state of a participant; chat states carry no sequence and are not kept.
    static nlohmann::json chatStateEventBody(const ConversationRecord& conversation, const std::string& originatorId,
                                             const std::string& role, const std::string& chatState,
                                             std::int64_t serverTimestamp);

    static nlohmann::json conversationDetails(const ConversationRecord& conversation,
                                              std::optional<std::int64_t> offHoursUntil);
    // One entry of a change list: {"type":"UPSERT","result":{...}}.
    static nlohmann::json change(const ConversationRecord& conversation, std::optional<std::int64_t> offHoursUntil,
                                 std::int64_t nowMillis);
    // The effective time to respond (milliseconds) of an open conversation that waits for an
    // answer: the end of the off-hours period while it lasts, else when the consumer wrote plus
    // the time to respond.
    static std::optional<std::int64_t> effectiveTTR(const ConversationRecord& conversation,
                                                    std::optional<std::int64_t> offHoursUntil,
                                                    std::int64_t nowMillis);
};

}  // namespace orvanta::backend
