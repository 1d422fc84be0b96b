#pragma once

#include "platform/foundation/Error.h"

#include <string>
#include <string_view>

namespace orvanta {

// The engine's own send errors, all in the domain "Messaging" with their text under "Message".
enum class QVMessagingSDKErrorCode : long {
    timeout = 408,
    messageSentError = 9990,
    general = 500,
};

inline constexpr const char* MessagingErrorDomain = "Messaging";

std::string_view messageText(QVMessagingSDKErrorCode code);
platform::foundation::Error makeMessagingError(QVMessagingSDKErrorCode code);
// Domain, code and description of any error, for log lines.
std::string describeError(const platform::foundation::Error& error);

}  // namespace orvanta
