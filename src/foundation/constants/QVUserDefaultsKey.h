#pragma once

namespace orvanta {

// The library's own user-defaults suite. Also the error domain of the version and
// account-configuration errors.
inline constexpr const char* QV_USER_DEFAULTS_SUITNAME = "com.tidewell.qvmessagingsdk";

// Keys kept in the library's suite. Several texts carry a "_KEY" suffix their names lack;
// stored suites rely on the texts, so they stay as they are.
namespace QVUserDefaultsKey {

inline constexpr const char* SUBSCRIPTION_TIMES = "SUBSCRIPTION_TIMES_KEY";
inline constexpr const char* SAVED_OFF_HOURS = "SAVED_OFF_HOURS_KEY";
inline constexpr const char* AGENT_ID = "AGENT_ID";
inline constexpr const char* HAS_INSTALLED_APP = "HAS_INSTALLED_APP_KEY";
// Written before a reset changes anything and removed by its last write: a start that finds it
// finishes the reset that was cut short.
inline constexpr const char* RESET_UNDER_WAY = "RESET_UNDER_WAY_KEY";
// What a start that dropped the stored history owes the host (the text of its 5003): written with
// the mark before the history goes, removed once the host was told.
inline constexpr const char* HISTORY_DROPPED = "HISTORY_DROPPED_KEY";
inline constexpr const char* LOG_LEVEL = "LOG_LEVEL_KEY";
inline constexpr const char* NDRS_CACHE = "NDRS_CACHE";
inline constexpr const char* KXCDN_CACHE = "KXCDN_CACHE";
inline constexpr const char* UNREAD_BADGE_DETAILS = "UNREAD_BADGE_DETAILS";
// XMPP domain to the address its messaging service spoke from.
inline constexpr const char* STREAM_SERVICE_ADDRESSES = "STREAM_SERVICE_ADDRESSES";

}  // namespace QVUserDefaultsKey

}  // namespace orvanta
