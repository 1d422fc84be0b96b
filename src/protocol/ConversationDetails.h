#pragma once

#include "protocol/GeneralResponse.h"
#include "protocol/NumberValue.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// One conversation's metadata as the back end reports it inside a subscription change. Parsed
// from a bare object (no envelope); every field but conversationID and isClosedByAgent may be
// absent. Filled once by fromJsonDict(), then only read.
class ConversationDetails {
public:
    // Participant ids by role.
    class Participants {
    public:
        Participants(std::optional<std::vector<std::string>> assignedAgents,
                     std::optional<std::vector<std::string>> consumers,
                     std::optional<std::vector<std::string>> managers, std::optional<std::vector<std::string>> readers,
                     std::optional<std::vector<std::string>> controllers)
            : assignedAgents(std::move(assignedAgents)),
              consumers(std::move(consumers)),
              managers(std::move(managers)),
              readers(std::move(readers)),
              controllers(std::move(controllers)) {}

        std::optional<std::vector<std::string>> assignedAgents;
        std::optional<std::vector<std::string>> consumers;
        std::optional<std::vector<std::string>> managers;
        std::optional<std::vector<std::string>> readers;
        std::optional<std::vector<std::string>> controllers;
    };

    // The satisfaction-survey result.
    class CSAT {
    public:
        CSAT(std::optional<std::int64_t> csatRate, std::optional<bool> csatResolutionConfirmation,
             std::optional<std::string> status)
            : csatRate(csatRate), csatResolutionConfirmation(csatResolutionConfirmation), status(std::move(status)) {}

        std::optional<std::int64_t> csatRate;
        std::optional<bool> csatResolutionConfirmation;
        std::optional<std::string> status;
    };

    // The close-reason vocabulary of the whole library.
    struct CloseReason {
        CloseReason() = delete;
        static constexpr std::string_view CLOSE_REASON_AGENT = "AGENT";
        static constexpr std::string_view CLOSE_REASON_CONSUMER = "CONSUMER";
        static constexpr std::string_view CLOSE_REASON_SYSTEM = "SYSTEM";
    };

    // None when "convId" is missing or not a string (an empty text is accepted); any other
    // member of the wrong type leaves only its own field absent.
    static std::shared_ptr<ConversationDetails> fromJsonDict(const nlohmann::json& jsonDict);

    explicit ConversationDetails(std::string conversationID) : conversationID(std::move(conversationID)) {}

    std::string conversationID;
    std::optional<std::string> skillId;
    std::shared_ptr<Participants> participants;
    // The JSON array as received, elements unconverted; null when absent.
    std::shared_ptr<const nlohmann::json> dialogs;
    std::optional<std::string> brandId;
    std::optional<std::string> state;
    std::optional<std::string> closeReason;
    // Seconds since 1970.
    std::optional<double> startTs;
    std::optional<double> endTs;
    std::optional<double> metaDataLastUpdateTs;
    std::optional<bool> firstConversation;
    std::optional<std::int64_t> csatRate;
    std::shared_ptr<GeneralResponse::TTR> ttr;
    std::shared_ptr<GeneralResponse::Delay> delay;
    // Milliseconds since 1970 by the server's clock, as received.
    std::optional<NumberValue> manualETTR;
    std::optional<std::string> topic;
    std::optional<std::string> note;
    std::optional<bool> csatResolutionConfirmation;
    // True when a close reason is present and is not "CONSUMER".
    bool isClosedByAgent = false;
    std::shared_ptr<CSAT> csat;

    // Multi-line text form for log lines.
    std::string description() const;
};

}  // namespace orvanta
