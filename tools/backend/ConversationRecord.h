#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::backend {

// One event of a conversation as the service keeps it.
struct EventRecord {
    std::int64_t sequence = 0;
    std::string originatorId;
    std::string role;            // "CONSUMER", "ASSIGNED_AGENT" or "CONTROLLER"
    std::int64_t serverTimestamp = 0;  // milliseconds since 1970, service clock
    std::string eventJson;       // the "event" object as compact JSON text
    std::string eventId;
    std::string type;            // the event's "type"
};

// One conversation (one dialog) between a consumer and a brand.
struct ConversationRecord {
    std::string dialogId;
    std::string consumerId;
    std::string brandId;
    std::string state = "OPEN";  // "OPEN" or "CLOSE"
    std::optional<std::string> closeReason;
    std::optional<std::string> csat;  // the survey the close asks for: the "csat" object as compact JSON text
    std::int64_t startTs = 0;
    std::optional<std::int64_t> endTs;
    std::int64_t lastUpdateTime = 0;  // milliseconds; strictly grows with every change
    bool firstConversation = false;
    std::optional<std::string> assignedAgent;
    std::vector<std::string> controllers;  // the service's own participants that have written here
    std::string ttrType = "NORMAL";
    std::int64_t ttrValue = 600;  // seconds
    std::optional<std::int64_t> manualETTR;
    std::int64_t awaitingSince = 0;  // when the consumer last wrote with no answer since, 0: not waiting
    std::int64_t agentReadThrough = -1;  // the newest sequence the agent has marked read, -1: none
    std::string consumerChatState = "ACTIVE";
    std::vector<EventRecord> events;  // in sequence order
    // The first event is 0: a client that has accepted nothing holds -1 and takes last + 1 next.
    std::int64_t nextSequence = 0;
    std::map<std::string, std::int64_t> sequenceByEventId;

    bool isOpen() const { return state == "OPEN"; }
};

}  // namespace orvanta::backend
