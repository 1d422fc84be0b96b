/*
 * Compares each report with the value last told and answers true only for a difference, storing
 * the new value in the same step; switching conversations clears both values.
 */
#include "facade/ToldChanges.h"

namespace orvanta {

bool ToldChanges::follow(const std::string& conversationID) {
    if (conversationID == conversationID_) return false;
    conversationID_ = conversationID;
    expectedBy_.reset();
    const bool typed = typing_;
    typing_ = false;
    return typed;
}

bool ToldChanges::typingChanged(const std::string& conversationID, bool typing) {
    if (!isFollowed(conversationID) || typing == typing_) return false;
    typing_ = typing;
    return true;
}

bool ToldChanges::timeToRespondChanged(const std::string& conversationID, double expectedBy) {
    // An empty optional equals no number, so the first time reported is told even when it is 0.
    if (!isFollowed(conversationID) || expectedBy_ == expectedBy) return false;
    expectedBy_ = expectedBy;
    return true;
}

bool ToldChanges::isFollowed(const std::string& conversationID) const {
    return !conversationID_.empty() && conversationID == conversationID_;
}

}  // namespace orvanta
