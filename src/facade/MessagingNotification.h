#pragma once

#include <string>
#include <utility>

namespace orvanta {

// A push notification of the library, as the host's notification delegate sees it.
class MessagingNotification {
public:
    MessagingNotification(std::string text, std::string referenceID)
        : text_(std::move(text)), referenceID_(std::move(referenceID)) {}

    // The push body.
    const std::string& text() const { return text_; }
    // The brand id of the conversation the push belongs to.
    const std::string& referenceID() const { return referenceID_; }

private:
    std::string text_;
    std::string referenceID_;
};

}  // namespace orvanta
