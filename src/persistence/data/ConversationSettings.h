#pragma once

#include <cstdint>
#include <functional>

namespace orvanta {

// The settings that the conversation store and the time-to-respond pacer read, through readers
// that the settings object installs; every read asks again, so an assignment counts from the
// next use. A reader left empty keeps that setting's default.
class ConversationSettings {
public:
    struct Readers {
        // Months after which a closed conversation is pruned; 0 prunes every closed one. 13.
        std::function<std::uint64_t()> deleteClosedConversationOlderThanMonths;
        // The agent of the latest closed conversation stands in when none is open. true.
        std::function<bool()> retrieveAssignedAgentFromLastClosedConversation;
        // Seconds before the first time-to-respond notice. 10.0.
        std::function<double()> ttrFirstTimeDelay;
        // Least number of seconds between two time-to-respond notices. 8.
        std::function<std::uint64_t()> ttrShowFrequencyInSeconds;
    };

    static constexpr std::uint64_t DEFAULT_DELETE_CLOSED_CONVERSATION_OLDER_THAN_MONTHS = 13;
    static constexpr bool DEFAULT_RETRIEVE_ASSIGNED_AGENT_FROM_LAST_CLOSED_CONVERSATION = true;
    static constexpr double DEFAULT_TTR_FIRST_TIME_DELAY = 10.0;
    static constexpr std::uint64_t DEFAULT_TTR_SHOW_FREQUENCY_IN_SECONDS = 8;

    ConversationSettings() = delete;

    static void install(Readers readers);
    static void reset();

    static std::uint64_t deleteClosedConversationOlderThanMonths();
    static bool retrieveAssignedAgentFromLastClosedConversation();
    static double ttrFirstTimeDelay();
    static std::uint64_t ttrShowFrequencyInSeconds();
};

}  // namespace orvanta
