#pragma once

namespace orvanta {

// The names the subsystems post and observe on the default notification centre. Each text
// equals its constant's name letter for letter, the misspelt "SDK_OBSELETE_VERSION"
// included: hosts observe these texts.
namespace QVNotificationName {

inline constexpr const char* SDK_OBSELETE_VERSION = "SDK_OBSELETE_VERSION";
inline constexpr const char* SDK_ERROR = "SDK_ERROR";
inline constexpr const char* OFF_HOURS_STATE_CHANGED = "OFF_HOURS_STATE_CHANGED";
inline constexpr const char* ZEM_STATE_CHANGED = "ZEM_STATE_CHANGED";
inline constexpr const char* ZEM_CONVERSATION_CHAT_STATE_CHANGED = "ZEM_CONVERSATION_CHAT_STATE_CHANGED";
inline constexpr const char* CONVERSATION_STARTED = "CONVERSATION_STARTED";
inline constexpr const char* CONVERSATION_RESOLVED = "CONVERSATION_RESOLVED";
inline constexpr const char* AGENT_AVATAR_TAPPED = "AGENT_AVATAR_TAPPED";
inline constexpr const char* AGENT_DETAILS_FETCHED = "AGENT_DETAILS_FETCHED";
inline constexpr const char* CONVERSATION_VIEWCONTROLLER_DEINIT = "CONVERSATION_VIEWCONTROLLER_DEINIT";
inline constexpr const char* CONVERSATION_VIEWCONTROLLER_WILL_APPEAR =
    "CONVERSATION_VIEWCONTROLLER_WILL_APPEAR";
inline constexpr const char* ACTIVE_AGENT_DETAILS_CHANGED = "ACTIVE_AGENT_DETAILS_CHANGED";
inline constexpr const char* NDRS_DOMAIN_CHANGED = "NDRS_DOMAIN_CHANGED";
inline constexpr const char* SOCKET_OPENED = "SOCKET_OPENED";
inline constexpr const char* CONNECTION_PROCESS_FAILED = "CONNECTION_PROCESS_FAILED";
inline constexpr const char* CONNECTION_PROCESS_RETRIES_FAILED = "CONNECTION_PROCESS_RETRIES_FAILED";

}  // namespace QVNotificationName

// Posted by screens that show or hide a loading indicator; the object is a dictionary with
// "visibility" (bool) and "controller" (the posting view controller).
inline constexpr const char* LOADER = "loader";

}  // namespace orvanta
