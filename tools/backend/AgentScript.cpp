/*
 * Decides what a scripted agent answers and how its settings change. merged() lays a partial JSON
 * object over a copy of the script and checks the result, toJson() writes the same member names
 * back, and reply() builds the text for one consumer message. reply() relies on a list of replies
 * that is not empty, which merged() enforces.
 */
#include "tools/backend/AgentScript.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace orvanta::backend {

namespace {

std::string lowered(std::string text) {
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<std::string> AgentScript::keywordReply(const std::string& consumerText) const {
    // Words are runs of letters and digits; the first word of the text that is a keyword wins.
    const auto text = lowered(consumerText);
    // Order in the text decides, not order in the map: with keywords "please" and "refund", "Hi,
    // REFUND please" skips "hi" and answers for "refund". A keyword containing a space or hyphen
    // cannot match, since "e-mail" is read as "e" and "mail".
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t end = i;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
        // The run is empty only when the text ends in separators; `end` then equals the text size
        // and the loop stops.
        if (end > i) {
            const auto found = keywords.find(text.substr(i, end - i));
            if (found != keywords.end()) return found->second;
        }
        i = end;
    }
    return std::nullopt;
}

AgentScript AgentScript::merged(const nlohmann::json& changes) const {
    if (!changes.is_object()) throw ApiError(400, "the agent script is not an object");
    JsonFields::onlyMembers(changes,
                            {"enabled", "agentId", "replyDelay", "typingDuration", "markRead", "replies",
                             "closeAfterReplies", "closeReason", "keywords"},
                            "script");
    // Changes go into a copy, so an error thrown midway leaves the current script as it was.
    // Absent members keep their present values.
    AgentScript script = *this;
    if (auto value = JsonFields::optionalBoolean(changes, "enabled", "script")) script.enabled = *value;
    if (auto value = JsonFields::optionalString(changes, "agentId", "script")) {
        script.agentId = InputCheck::identifier(*value, "script.agentId");
    }
    if (auto value = JsonFields::optionalNumber(changes, "replyDelay", "script")) script.replyDelay = *value;
    if (auto value = JsonFields::optionalNumber(changes, "typingDuration", "script")) script.typingDuration = *value;
    if (auto value = JsonFields::optionalBoolean(changes, "markRead", "script")) script.markRead = *value;
    if (changes.contains("replies")) {
        const auto& replies = JsonFields::array(changes, "replies", "script");
        // A given list replaces the old one rather than extending it; an empty array is caught by
        // the check further down.
        script.replies.clear();
        for (const auto& reply : replies) {
            if (!reply.is_string()) throw ApiError(400, "script.replies holds a value that is not a string");
            script.replies.push_back(reply.get<std::string>());
        }
    }
    if (auto value = JsonFields::optionalInteger(changes, "closeAfterReplies", "script")) {
        // Checked before the cast so that narrowing to int cannot alter the value.
        if (*value < 0 || *value > 1000000) throw ApiError(400, "script.closeAfterReplies is out of range");
        script.closeAfterReplies = static_cast<int>(*value);
    }
    if (auto value = JsonFields::optionalString(changes, "closeReason", "script")) script.closeReason = *value;
    if (changes.contains("keywords")) {
        const auto& keywords = changes["keywords"];
        if (!keywords.is_object()) throw ApiError(400, "script.keywords is not an object");
        script.keywords.clear();
        for (const auto& [word, reply] : keywords.items()) {
            if (word.empty() || !reply.is_string()) throw ApiError(400, "script.keywords holds an empty word or a reply that is not a string");
            // Stored in lower case because keywordReply() looks up lowered words. Keys that differ
            // only in case share one entry, and the last one visited wins.
            script.keywords[lowered(word)] = reply.get<std::string>();
        }
    }

    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // This tests the merged script, so inherited values are checked as well.
    if (!(script.replyDelay >= 0 && script.replyDelay <= 86400) ||
        !(script.typingDuration >= 0 && script.typingDuration <= 86400)) {
        throw ApiError(400, "script times must lie between 0 and 86400 seconds");
    }
    if (script.replies.empty()) throw ApiError(400, "script.replies is empty");
    if (script.closeReason != "AGENT" && script.closeReason != "CONSUMER" && script.closeReason != "SYSTEM") {
        throw ApiError(400, "script.closeReason must be AGENT, CONSUMER or SYSTEM");
    }
    return script;
}

nlohmann::json AgentScript::toJson() const {
    return nlohmann::json{{"enabled", enabled},
                          {"agentId", agentId},
                          {"replyDelay", replyDelay},
                          {"typingDuration", typingDuration},
                          {"markRead", markRead},
                          {"replies", replies},
                          {"closeAfterReplies", closeAfterReplies},
                          {"closeReason", closeReason},
                          {"keywords", keywords}};
}

std::string AgentScript::reply(int count, const std::string& consumerText) const {
    // Replies repeat in a cycle: with three of them, count 4 picks index 1. An empty list would
    // mean a remainder by zero.
    std::string text = replies[static_cast<std::size_t>(count) % replies.size()];
    // A keyword found in the consumer's text overrides the reply from the cycle.
    if (const auto keyword = keywordReply(consumerText)) text = *keyword;
    const std::string placeholder = "{message}";
    // The search resumes behind the inserted text, so a consumer who writes "{message}" does not
    // cause endless replacement. For "You said {message}" and "hi", the match is at 9 and the next
    // search starts at 11.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + consumerText.size())) {
        text.replace(at, placeholder.size(), consumerText);
    }
    return text;
}

}  // namespace orvanta::backend
