/*
 * Ties each text key to the name under which its translation is stored, through one constant table
 * indexed by the key's number. LanguagesManager asks rawValue() for that name when it looks a key
 * up in a strings table, and fromRaw() goes the opposite way by searching the same table. The list
 * of keys is built from the numbers alone at compile time. Everything therefore rests on the keys
 * being numbered from 0 without gaps and on the texts standing in the same order.
 */
#include "foundation/constants/QVLanguagesKeys.h"

namespace orvanta {

namespace {

// The position in this table is the key's number: "cancel" stands ninth, so it belongs to key 8. A
// text inserted, removed or moved without the same change to the enumeration shifts every later
// key onto a wrong name. The texts are also the lookup names in the strings tables of the library
// and the host, so changing one here makes the existing translations under the old name
// unreachable.
constexpr std::array<std::string_view, QVLanguagesKeysCount> kRawValues = {
    "customButtonAccessibilityDescription",
    "readReceiptTextSending",
    "readReceiptTextSent",
    "readReceiptTextDistributed",
    "readReceiptTextRead",
    "conversationEndedByAgent",
    "conversationEndedByAgentWithoutName",
    "conversationEndedByYou",
    "cancel",
    "retry",
    "hiMessage",
    "sentMessageErrorTitle",
    "sentMailErrorTitle",
    "sentMailErrorMessage",
    "callTo",
    "sendMessage",
    "facetimeAudio",
    "sendEmailTitle",
    "sendEmailMessage",
    "notNow",
    "yes",
    "feedbackYesButtonTitle",
    "feedbackNoButtonTitle",
    "cantSendMail",
    "noEmailOnDeviceError",
    "dismissUrgent",
    "dismissUrgentConfirmation",
    "dismiss",
    "markAsUrgent",
    "markAsUrgentConfirmation",
    "urgent",
    "noInternetConnection",
    "ok",
    "markAsEndedConfirmation",
    "ttrResponseMessage",
    "rateConnectionWithAgent",
    "rateConnectionWithName",
    "veryDissatisfied",
    "dissatisfied",
    "neither",
    "satisfied",
    "verySatisfied",
    "writeMessage",
    "olderMessages",
    "minutesAgo",
    "numberOfDays",
    "day",
    "numberOfHours",
    "oneHour",
    "oneMinute",
    "numberOfMinutes",
    "send",
    "submit",
    "today",
    "noSocketConnectivity",
    "conversationAlreadyEnded",
    "loadingHistoryMessages",
    "and",
    "anAgentWillRespondShortly",
    "nowTimestamp",
    "csatResolutionFeedbackText",
    "csatResolutionQuestionText",
    "surveySubmittedSuccessfullyThankYou",
    "ttrOffHoursResponseMessageToday",
    "ttrOffHoursResponseMessageTomorrow",
    "ttrOffHoursResponseMessageDate",
    "endTheConversation",
    "maskedMessageResendError",
    "systemMessageRealTimeMasked",
    "systemMessageClientOnlyMasked",
    "offlineNotification",
    "resolve",
    "sharePhotoFromPhotoLibrary",
    "sharePhotoFromCamera",
    "tapToAddACaption",
    "errorSendingThePhoto",
    "sorryWeveEncounteredAnErrorWhileSendingThePhoto",
    "accessibilityAgentDefaultAvatar",
    "accessibilityAgentIsTyping",
    "accessibilityAgentWithoutNameIsTyping",
    "accessibilityMessageFromAgentWithName",
    "accessibilityMessageFromAgentWithoutName",
    "accessibilityMessageFromUser",
    "accessibilityCameraButton",
    "accessibilityCloseScreenButton",
    "accessibilityNavigationMenuButton",
    "unreadMessages",
    "oneUnreadMessage",
    "invalidHyperLinkError",
    "accessibilityCloseCameraButton",
    "accessibilityMessageError",
    "accessibilityMessageErrorHint",
    "accessibilityFileUploadAnnouncement",
    "accessibilityFileDownloadAnnouncement",
    "accessibilityPhoto",
    "accessibilityPhotoMessageFromUser",
    "accessibilityPhotoMessageFromAgentWithName",
    "accessibilityPhotoMessageFromAgentWithoutName",
    "accessibilityFileNoFileState",
    "accessibilityFileUploadingState",
    "accessibilityFileDownloadingState",
    "accessibilityFileSyncedState",
    "accessibilityFileDownloadedErrorState",
    "accessibilityFileNotAvailableState",
    "accessibilityScrollIndicator",
    "accessibilityRealTimeLinkPreviewView",
    "accessibilityRealTimeLinkPreviewClosePreviewButton",
    "accessibilityRealTimeLinkPreviewCloseButtonHint",
    "accessibilityRealTimeLinkPreviewTitle",
    "accessibilityRealTimeLinkPreviewDescription",
    "accessibilityRealTimeLinkPreviewImage",
    "clearHistoryMenuTitle",
    "clearHistoryConfirmation",
    "clearHistoryFailureMessage",
    "clearHistoryConfirmButton",
    "secureFormToFillInMessage",
    "secureFormExpiredMessage",
    "secureFormViewedMessage",
    "secureFormErrorMessage",
    "secureFormFillFormButtonTitle",
    "secureFormSubmittedMessage",
    "secureFormConsumerSubmissionMessage",
    "newStructuredContentMessage",
    "connectionStatusBarConnecting",
    "connectionStatusBarStillConnecting",
    "connectionStatusBarFailedToConnect",
    "structuredContentAccessibilityMap",
    "structuredContentAccessibilityImage",
    "structuredContentAccessibilityButton",
    "structuredContentAccessibilityText",
};

// Casts each index to a key, which yields only real keys as long as the enumeration has no gaps
// below the count.
constexpr std::array<QVLanguagesKeys, QVLanguagesKeysCount> makeAllKeys() {
    std::array<QVLanguagesKeys, QVLanguagesKeysCount> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = static_cast<QVLanguagesKeys>(i);
    }
    return keys;
}

// Computed at compile time, so the list is ready before any code runs and is never written to.
constexpr auto kAllKeys = makeAllKeys();

// Stops the build when the count no longer matches the last key, for instance after a key was
// added without raising the count. A key added behind structuredContentAccessibilityText must take
// its place in this check. Only the number is compared, not the order of the texts.
static_assert(static_cast<std::size_t>(QVLanguagesKeys::structuredContentAccessibilityText) + 1 ==
              QVLanguagesKeysCount);

}  // namespace

// A number outside the table gives an empty view instead of reading past its end; a negative one
// becomes a huge index in the cast and is caught by the same test. The views point at string
// literals, so callers may keep them.
std::string_view rawValue(QVLanguagesKeys key) {
    const auto index = static_cast<std::size_t>(key);
    return index < kRawValues.size() ? kRawValues[index] : std::string_view{};
}

// Hands out the one shared array in ascending key order, so the reference stays valid for callers
// to hold.
const std::array<QVLanguagesKeys, QVLanguagesKeysCount>& allQVLanguagesKeys() { return kAllKeys; }

// Searches from the front and compares exactly, so "cancel" gives key 8 after nine comparisons,
// while "Cancel" runs through the whole table and gives nothing.
template <>
std::optional<QVLanguagesKeys> fromRaw<QVLanguagesKeys>(std::string_view text) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == text) {
            return static_cast<QVLanguagesKeys>(i);
        }
    }
    return std::nullopt;
}

}  // namespace orvanta
