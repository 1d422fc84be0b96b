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
// A send failure of a masked message whose text to send is gone (it was masked on this device
// only and the process ended before it left): its text is the one the screen shows for it.
platform::foundation::Error maskedMessageResendFailure();
// Domain, code and description of any error, for log lines.
std::string describeError(const platform::foundation::Error& error);

}  // namespace orvanta
