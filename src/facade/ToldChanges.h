#pragma once

#include <optional>
#include <string>

namespace orvanta {

// What a follower last told its host about the conversation it follows: the agent's typing and
// the time to respond. Several roads may carry the same change (an XMPP chat state beside the
// protocol's chat-state event, a time to respond in more than one answer); each change is told
// once. What was told belongs to the followed conversation: a report of another one changes
// nothing, and a conversation followed anew starts with the agent not typing and no time told.
// Main queue only.
class ToldChanges {
public:
    // The conversation followed from now on (empty when none is open). Whether the host, told that
    // the agent typed in the one followed before, must now hear that it does not; remembered as
    // told when so.
    bool follow(const std::string& conversationID);
    // Whether the agent's typing in the followed conversation differs from what was last told;
    // remembered as told when it does.
    bool typingChanged(const std::string& conversationID, bool typing);
    // Whether the expected time in the followed conversation differs from the one last told;
    // remembered as told when it does.
    bool timeToRespondChanged(const std::string& conversationID, double expectedBy);

private:
    bool isFollowed(const std::string& conversationID) const;

    std::string conversationID_;
    bool typing_ = false;
    std::optional<double> expectedBy_;
};

}  // namespace orvanta
