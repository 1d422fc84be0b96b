#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace platform::foundation {

// A notification the system delivered to the application (a push): what its request carries.
// The application hands it to whoever may claim it; the payload is the push's JSON as received.
struct UserNotificationContent {
    std::string title;
    // The text the system showed.
    std::string body;
    // The push payload: "aps" with the system's part, and the sender's own members.
    nlohmann::json userInfo = nlohmann::json::object();
};

struct UserNotificationRequest {
    std::string identifier;
    UserNotificationContent content;
};

struct UserNotification {
    UserNotificationRequest request;
};

}  // namespace platform::foundation
