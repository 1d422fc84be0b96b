#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace orvanta {

// A received message, or a part of one, dropped because of one of its members is logged once at
// WARNING with what was dropped, the member's path and why. Never the member's value: it may be
// a conversation's text.
class DroppedMember {
public:
    static constexpr std::string_view missing = "is missing";
    static constexpr std::string_view notObject = "is not an object";
    static constexpr std::string_view notObjectList = "is not a list of objects";
    static constexpr std::string_view notText = "is not text";
    static constexpr std::string_view notSequence = "is not a whole number of 0 or more";
    static constexpr std::string_view unknownEventType = "names no known event type";
    static constexpr std::string_view unknownNotificationType = "names no known notification type";
    static constexpr std::string_view unknownConversation = "names no stored conversation";
    static constexpr std::string_view unknownChatState = "names no known chat state";
    static constexpr std::string_view unknownStatus = "names no known status";
    static constexpr std::string_view notSequenceList = "is not a list of whole numbers of 0 or more";
    static constexpr std::string_view notTime = "is not a time";
    static constexpr std::string_view saysFailed = "says the request failed";
    // The name under which a whole answer that is dropped is logged, as if it were a member.
    static constexpr std::string_view whole = "(top level)";

    static void log(std::string_view what, std::string_view member, std::string_view reason);
    // Why a member that could not be read was dropped: missing when absent or null, else wrong.
    static std::string_view reason(const nlohmann::json* member, std::string_view wrong);
};

}  // namespace orvanta
