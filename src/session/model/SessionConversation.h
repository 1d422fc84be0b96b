#pragma once

#include <string>

namespace orvanta {

// What the session reads of a stored conversation.
class SessionConversation {
public:
    virtual ~SessionConversation() = default;
    // The uid of the conversation's owner brand.
    virtual std::string brandId() const = 0;
    virtual std::string handlerId() const = 0;
};

}  // namespace orvanta
