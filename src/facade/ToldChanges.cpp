#include "facade/ToldChanges.h"

namespace orvanta {

bool ToldChanges::typingChanged(const std::string& conversationID, bool typing) {
    follow(conversationID);
    if (typing == typing_) return false;
    typing_ = typing;
    return true;
}

bool ToldChanges::timeToRespondChanged(const std::string& conversationID, double expectedBy) {
    follow(conversationID);
    if (expectedBy_ == expectedBy) return false;
    expectedBy_ = expectedBy;
    return true;
}

void ToldChanges::follow(const std::string& conversationID) {
    if (conversationID == conversationID_) return;
    conversationID_ = conversationID;
    typing_ = false;
    expectedBy_.reset();
}

}  // namespace orvanta
