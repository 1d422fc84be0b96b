#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::backend {

// How the scripted agent answers a consumer's message: after replyDelay seconds it replies with
// the next text of "replies" ("{message}" stands for the consumer's text); for the last
// typingDuration seconds before that it is typing, having first taken the conversation and
// marked the consumer's messages read; after closeAfterReplies replies (0: never) it closes the
// conversation with closeReason. Off-hours of the brand postpone the reply until they end.
// A consumer's text that holds one of the "keywords" (a whole word, any case) is answered by
// that keyword's reply instead. A reply that begins with "{photo}" shares a photo with the rest
// as its caption; "{card}" sends a card whose buttons ask for a photo and for a link.
struct AgentScript {
    static constexpr const char* PhotoReply = "{photo}";
    static constexpr const char* CardReply = "{card}";

    bool enabled = true;
    std::string agentId = "agent-1";
    double replyDelay = 2.0;
    double typingDuration = 1.0;
    bool markRead = true;
    std::vector<std::string> replies{"Thanks for your message. An agent is with you."};
    int closeAfterReplies = 0;
    std::string closeReason = "AGENT";
    std::map<std::string, std::string> keywords{
        {"photo", "{photo}Here is a photo."},
        {"card", "{card}"},
        {"link", "Our help pages are at https://www.example.com/help"}};

    // This script with the members of changes applied; unknown or ill-typed members, negative
    // times, an empty reply list or an unknown close reason throw ApiError(400).
    AgentScript merged(const nlohmann::json& changes) const;
    nlohmann::json toJson() const;
    // The reply for the given count of replies sent before (or the keyword's), with "{message}"
    // replaced.
    std::string reply(int count, const std::string& consumerText) const;
    // The reply of the first keyword among the text's words, if any.
    std::optional<std::string> keywordReply(const std::string& consumerText) const;
};

}  // namespace orvanta::backend
