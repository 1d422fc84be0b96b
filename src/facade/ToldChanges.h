#pragma once

#include <optional>
#include <string>

namespace orvanta {

// What a follower last told its host about its conversation: the agent's typing and the time
// to respond. Several roads may carry the same change (an XMPP chat state beside the protocol's
// chat-state event, a time to respond in more than one answer); each change is told once. A
// new conversation starts with the agent not typing and no time told. Main queue only.
class ToldChanges {
public:
    // Whether the agent's typing in the conversation differs from what was last told; it is
    // remembered as told when it does.
    bool typingChanged(const std::string& conversationID, bool typing);
    // Whether the expected time differs from the one last told for the conversation; remembered
    // as told when it does.
    bool timeToRespondChanged(const std::string& conversationID, double expectedBy);

private:
    void follow(const std::string& conversationID);

    std::string conversationID_;
    bool typing_ = false;
    std::optional<double> expectedBy_;
};

}  // namespace orvanta
