/*
 * Turns the engine's send error codes into platform errors of the Messaging domain and formats
 * errors for the log.
 */
#include "engine/handler/QVMessagingSDKErrorCode.h"

#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/utilities/Utils.h"

namespace orvanta {

std::string_view messageText(QVMessagingSDKErrorCode code) {
    switch (code) {
        case QVMessagingSDKErrorCode::timeout: return "Server request timed out";
        case QVMessagingSDKErrorCode::messageSentError: return "Message send failure";
        case QVMessagingSDKErrorCode::general: return "General unknown error";
    }
    // Reached by a value outside the enumerators, which a cast from a plain number can give; it
    // reads like general.
    return "General unknown error";
}

platform::foundation::Error makeMessagingError(QVMessagingSDKErrorCode code) {
    return Utils::createError(MessagingErrorDomain, static_cast<long>(code), std::string(messageText(code)));
}

platform::foundation::Error maskedMessageResendFailure() {
    // Shares domain and code 9990 with messageSentError, so a caller tells the two apart by the
    // text.
    return Utils::createError(MessagingErrorDomain, static_cast<long>(QVMessagingSDKErrorCode::messageSentError),
                              LanguagesManager::localizedStringForKey(QVLanguagesKeys::maskedMessageResendError));
}

std::string describeError(const platform::foundation::Error& error) {
    // Domain Messaging, code 408 and description Late give: Messaging 408 "Late".
    return error.domain() + " " + std::to_string(error.code()) + " \"" + error.localizedDescription() + "\"";
}

}  // namespace orvanta
