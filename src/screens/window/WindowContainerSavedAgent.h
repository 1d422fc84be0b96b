#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
}

namespace orvanta {

class ConversationParamProtocol;

// The last assigned agent of each brand, kept in the library's suite across runs. Every brand
// has its own entry, so a window of one brand never shows another brand's agent and resolving
// one brand's conversation forgets only that brand's agent. The single "AGENT_ID" entry that
// the conversation screen also writes is kept in step, and read when a brand has no entry of
// its own yet; whatever is read is only taken when the shown conversation names that agent.
// Main queue only.
class WindowContainerSavedAgent {
public:
    // The suite key of the per-brand entries: a dictionary from brand id to agent uid.
    static constexpr const char* AGENT_ID_BY_BRAND = "AGENT_ID_BY_BRAND";

    // The agent saved for the brand whose conversation the query shows, when that conversation
    // has it as its assigned agent; none otherwise.
    static std::optional<std::string> agentFor(ConversationParamProtocol& query);
    // Whether the agent is the assigned agent of the conversation the query shows.
    static bool isAssignedAgent(ConversationParamProtocol& query, const std::string& agentID);
    static void save(const std::string& brandID, const std::string& agentID);
    static void forget(const std::string& brandID);

private:
    static std::optional<std::string> savedFor(const std::string& brandID);
};

}  // namespace orvanta
