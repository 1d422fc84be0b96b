/*
 * Holds fixed texts for conversation requests and event handling, grouped in nested structs;
 * CONVERSATION_CONTEXT goes out as the context type of a new-conversation request.
 */
#pragma once

namespace orvanta::ZEMConstants {

struct RequestStaticFields {
    static constexpr const char* CONVERSATION_CONTEXT = "MobileAppContext";
};

struct Events {
    static constexpr const char* ONLINE_EVENT_DISTRIBUTION = ".zem.ms.OnlineEventDistribution";
};

struct UpdateConversationFields {
    static constexpr const char* TTR = "TTRField";

    struct TTRType {
        static constexpr const char* TTR_TYPE_NORMAL = "NORMAL";
        static constexpr const char* TTR_TYPE_URGENT = "URGENT";
    };
};

}  // namespace orvanta::ZEMConstants
