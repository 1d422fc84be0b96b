/*
 * Compares the shared constants with the literal texts and numbers that other parts rely on:
 * localization keys, notification names, storage keys, request types, message fields, content
 * types, services and readiness states. The expected side is written out by hand, so renaming a
 * constant's value fails here even if the code still compiles. Where an enumeration can be read
 * back, the tests also send the raw value through fromRaw and expect the same case, and they try
 * near misses that must be refused. Some tables also fix the order, because their index is
 * compared with a number or a row position.
 */
#include "foundation/constants/ContentType.h"
#include "foundation/constants/Fields.h"
#include "foundation/constants/NDRSService.h"
#include "foundation/constants/QVKeychainKey.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/constants/RequestType.h"
#include "foundation/constants/StructuredContentTypes.h"
#include "foundation/constants/ZEMState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {
namespace {

// The keys in declaration order, as the localization tables name them.
const std::vector<std::string_view> kExpectedKeys = {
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

// Walks both lists in step, so inserting, removing or moving a key shifts the positions after it
// and reports each mismatch with its index.
TEST(LocalizationKeysTest, EveryKeyIsItsOwnNameInDeclarationOrder) {
    const auto& keys = allQVLanguagesKeys();
    // Guards the expected list itself: adding a key means extending that list at the same position
    // and raising this count.
    ASSERT_EQ(kExpectedKeys.size(), 130u);
    // Has to stop the test on a mismatch, because the loop runs over keys and uses the same index
    // in kExpectedKeys.
    ASSERT_EQ(keys.size(), kExpectedKeys.size());
    // Holds views, not copies, so the texts behind rawValue have to stay alive for the whole loop.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(rawValue(keys[i]), kExpectedKeys[i]) << "position " << i;
        // The second member of insert's result is false when the text is already in the set, which
        // is how a repeated raw value is caught.
        EXPECT_TRUE(seen.insert(rawValue(keys[i])).second) << "duplicate " << rawValue(keys[i]);
        // The way back from text to key. An empty result compares unequal to a key, so an unknown
        // text fails here without a separate has_value check.
        EXPECT_EQ(fromRaw<QVLanguagesKeys>(kExpectedKeys[i]), keys[i]);
    }
    EXPECT_EQ(rawValue(QVLanguagesKeys::hiMessage), "hiMessage");
    // The word "and" is an operator token in C++ and cannot name an enumerator, hence the trailing
    // underscore. The raw text must stay without it, since that is what the tables are keyed by.
    EXPECT_EQ(rawValue(QVLanguagesKeys::and_), "and");
    EXPECT_EQ(rawValue(QVLanguagesKeys::structuredContentAccessibilityText), "structuredContentAccessibilityText");
    // Lookup is by exact raw text. A capital first letter is refused, and so is "and_", which is
    // the C++ name and not the key.
    EXPECT_FALSE(fromRaw<QVLanguagesKeys>("HiMessage").has_value());
    EXPECT_FALSE(fromRaw<QVLanguagesKeys>("and_").has_value());
}

TEST(SharedNamesTest, NotificationNamesAndKeysAreExactTexts) {
    // Pairs of std::string make the comparison go by content, not by pointer. The expected texts
    // cannot be derived from the constant names: SUBSCRIPTION_TIMES and LOG_LEVEL carry a "_KEY"
    // ending in their values, while AGENT_ID and NDRS_CACHE do not. Spellings count exactly as
    // they stand, including SDK_OBSELETE_VERSION, because anything that looks up the literal text
    // depends on it.
    const std::vector<std::pair<std::string, std::string>> table = {
        {QVNotificationName::SDK_OBSELETE_VERSION, "SDK_OBSELETE_VERSION"},
        {QVNotificationName::SDK_ERROR, "SDK_ERROR"},
        {QVNotificationName::OFF_HOURS_STATE_CHANGED, "OFF_HOURS_STATE_CHANGED"},
        {QVNotificationName::ZEM_STATE_CHANGED, "ZEM_STATE_CHANGED"},
        {QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED, "ZEM_CONVERSATION_CHAT_STATE_CHANGED"},
        {QVNotificationName::CONVERSATION_STARTED, "CONVERSATION_STARTED"},
        {QVNotificationName::CONVERSATION_RESOLVED, "CONVERSATION_RESOLVED"},
        {QVNotificationName::AGENT_AVATAR_TAPPED, "AGENT_AVATAR_TAPPED"},
        {QVNotificationName::AGENT_DETAILS_FETCHED, "AGENT_DETAILS_FETCHED"},
        {QVNotificationName::CONVERSATION_VIEWCONTROLLER_DEINIT, "CONVERSATION_VIEWCONTROLLER_DEINIT"},
        {QVNotificationName::CONVERSATION_VIEWCONTROLLER_WILL_APPEAR, "CONVERSATION_VIEWCONTROLLER_WILL_APPEAR"},
        {QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED, "ACTIVE_AGENT_DETAILS_CHANGED"},
        {QVNotificationName::NDRS_DOMAIN_CHANGED, "NDRS_DOMAIN_CHANGED"},
        {QVNotificationName::SOCKET_OPENED, "SOCKET_OPENED"},
        {QVNotificationName::CONNECTION_PROCESS_FAILED, "CONNECTION_PROCESS_FAILED"},
        {QVNotificationName::CONNECTION_PROCESS_RETRIES_FAILED, "CONNECTION_PROCESS_RETRIES_FAILED"},
        {LOADER, "loader"},
        {QVUserDefaultsKey::SUBSCRIPTION_TIMES, "SUBSCRIPTION_TIMES_KEY"},
        {QVUserDefaultsKey::SAVED_OFF_HOURS, "SAVED_OFF_HOURS_KEY"},
        {QVUserDefaultsKey::AGENT_ID, "AGENT_ID"},
        {QVUserDefaultsKey::HAS_INSTALLED_APP, "HAS_INSTALLED_APP_KEY"},
        {QVUserDefaultsKey::LOG_LEVEL, "LOG_LEVEL_KEY"},
        {QVUserDefaultsKey::NDRS_CACHE, "NDRS_CACHE"},
        {QVUserDefaultsKey::KXCDN_CACHE, "KXCDN_CACHE"},
        {QVUserDefaultsKey::UNREAD_BADGE_DETAILS, "UNREAD_BADGE_DETAILS"},
        {QVKeychainKey::ENCRYPTION, "XY_LXPJLQIHKM_HZU"},
        {QV_USER_DEFAULTS_SUITNAME, "com.tidewell.qvmessagingsdk"},
    };
    // No row label is needed, as a failure prints both texts and the expected one identifies the
    // row.
    for (const auto& [actual, expected] : table) {
        EXPECT_EQ(actual, expected);
    }
}

TEST(ProtocolConstantsTest, RequestTypeNamesAndFieldsAreExactTexts) {
    // Row order matters here, because the loop below compares the index with the enumerator's
    // number. The first entry is a plain word and the others begin with a dot.
    // PUBLISH_MESSAGING_EVENT and PUBLISH_EVENT are easy to confuse: they are numbers 4 and 14,
    // and their texts differ only by the final "2".
    const std::vector<std::pair<RequestType, std::string_view>> requests = {
        {RequestType::configuration, "configuration"},
        {RequestType::getClock, ".GetClock"},
        {RequestType::queryMessages, ".zem.ms.QueryMessages"},
        {RequestType::subscribe, ".zem.aam.SubscribeExConversations"},
        {RequestType::PUBLISH_MESSAGING_EVENT, ".zem.ms.PublishEvent"},
        {RequestType::UPDATE_CONVERSATION_FIELD, ".zem.cm.UpdateConversationField"},
        {RequestType::UNSUBSCRIBE_EX_CONVERSATION, ".zem.aam.UnsubscribeExConversations"},
        {RequestType::UPDATE_EXCONVERSATIONS_SUBSCRIPTION, ".zem.aam.UpdateExConversationSubscription"},
        {RequestType::GET_BRAND_PROFILE, ".zem.brandprofile.GetBrandProfile"},
        {RequestType::GET_BRANDS, ".zem.brandprofile.GetBrands"},
        {RequestType::SET_BRAND_PROFILE, ".zem.brandprofile.SetBrandProfile"},
        {RequestType::CONSUMER_REQUEST_CONVERSATION, ".zem.cm.ConsumerRequestConversation"},
        {RequestType::SUBSCRIBE_CONVERSATIONS, ".zem.cm.SubscribeConversations"},
        {RequestType::UNSUBSCRIBE_CONVERSATIONS, ".zem.cm.UnsubscribeConversations"},
        {RequestType::PUBLISH_EVENT, ".zem.ms.PublishEvent2"},
        {RequestType::SUBSCRIBE_ROUTING_TASKS, ".zem.routing.SubscribeRoutingTasks"},
        {RequestType::GET_USER_PROFILE, ".zem.userprofile.GetUserProfile"},
        {RequestType::SET_USER_PROFILE, ".zem.userprofile.SetUserProfile"},
        {RequestType::REQUEST_UPLOAD_URL, ".zem.ms.GenerateURLForUploadFile"},
        {RequestType::REQUEST_DOWNLOAD_URL, ".zem.ms.GenerateURLForDownloadFile"},
        {RequestType::REQUEST_SECURE_FORM_READ_OTK, ".zem.ms.token.GenerateUploadToken"},
        {RequestType::UPDATE_RING_STATE, ".zem.routing.UpdateRingState"},
        {RequestType::AGENT_REQUEST_CONVERSATION, ".zem.cm.AgentRequestConversation"},
        {RequestType::SET_AGENT_STATE, ".zem.routing.SetAgentState"},
        {RequestType::SUBSCRIBE_AGENT_STATE, ".zem.routing.SubscribeAgentsState"},
    };
    // Counts the rows of the table above, so a row dropped by mistake is noticed even when it was
    // the last one and no index shifted.
    ASSERT_EQ(requests.size(), 25u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Fixes the numbering from 0 without gaps: subscribe is in row 3 and must have the value
        // 3. A new request type placed in the middle would renumber those after it and fail from
        // that row on.
        EXPECT_EQ(static_cast<std::size_t>(requests[i].first), i);
        EXPECT_EQ(rawValue(requests[i].first), requests[i].second);
    }

    // Order plays no part in this table. Several texts differ from their constant's name, such as
    // EVENT_TYPE with "type" and PREVIEW_BASE_64 with "preview", and referenceID ends in a capital
    // "ID" where dialogId and eventId do not.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {Fields::DIALOG_ID, "dialogId"},
        {Fields::EVENT, "event"},
        {Fields::EVENTID, "eventId"},
        {Fields::SEQUENCE_LIST, "sequenceList"},
        {Fields::STATUS, "status"},
        {Fields::CHAT_STATE, "chatState"},
        {Fields::CONTENT_TYPE, "contentType"},
        {Fields::MESSAGE, "message"},
        {Fields::MAX_QUANTITY, "maxQuantity"},
        {Fields::NEWER_THAN_SEQUENCE, "newerThanSequence"},
        {Fields::OLDER_THAN_SEQUENCE, "olderThanSequence"},
        {Fields::EVENT_TYPE, "type"},
        {Fields::referenceID, "referenceID"},
        {Fields::FILE_SIZE, "fileSize"},
        {Fields::FILE_TYPE, "fileType"},
        {Fields::CAPTION, "caption"},
        {Fields::RELATIVE_PATH, "relativePath"},
        {Fields::PREVIEW_BASE_64, "preview"},
        {Fields::INVITATION_ID, "invitationId"},
        {Fields::SUBMISSION_ID, "submissionId"},
    };
    for (const auto& [actual, expected] : fields) {
        EXPECT_EQ(actual, expected);
    }
}

TEST(ProtocolConstantsTest, TextEnumerationsConvertExactly) {
    // The texts do not share one form: four contain a slash, while structuredContent is a single
    // word.
    const std::vector<std::pair<ContentType, std::string_view>> contentTypes = {
        {ContentType::text, "text/plain"},
        {ContentType::file, "hosted/file"},
        {ContentType::formInvitation, "forms/secure-invitation"},
        {ContentType::formSubmission, "forms/secure-submission"},
        {ContentType::structuredContent, "structuredContent"},
    };
    for (const auto& [type, text] : contentTypes) {
        EXPECT_EQ(rawValue(type), text);
        // Together with the line above this proves a round trip, so two types cannot share a text
        // without one of them failing.
        EXPECT_EQ(fromRaw<ContentType>(text), type);
    }
    // Matching neither folds case nor trims spaces, so a caller has to pass the text exactly as
    // listed.
    EXPECT_FALSE(fromRaw<ContentType>("Text/Plain").has_value());
    EXPECT_FALSE(fromRaw<ContentType>(" text/plain").has_value());

    // The first eight entries must stay in the order of ndrsServiceAllRows(), which is compared by
    // index further down. Some texts differ from the case name, for example brimlane with
    // "brimlaneEnt" and kxCdn with "kxCdnDomain".
    const std::vector<std::pair<NDRSService, std::string_view>> services = {
        {NDRSService::brimlane, "brimlaneEnt"}, {NDRSService::ostrid, "ostrid"},
        {NDRSService::stovra, "stovra"},        {NDRSService::kxCdn, "kxCdnDomain"},
        {NDRSService::bdCdn, "bdCdnDomain"},    {NDRSService::quillary, "quillary"},
        {NDRSService::pellwick, "pellwick"},    {NDRSService::sealmint, "sealmint"},
        {NDRSService::deskfold, "deskfold"},    {NDRSService::brightDesk, "brightDesk"},
    };
    for (const auto& [service, text] : services) {
        EXPECT_EQ(rawValue(service), text);
        EXPECT_EQ(fromRaw<NDRSService>(text), service);
    }
    // The rows hold eight of the ten services. The last two in the table, deskfold and brightDesk,
    // convert to and from text but are not listed, so code that walks the rows will not meet them.
    const auto& rows = ndrsServiceAllRows();
    // Ends the test on a different size; otherwise a list longer than the services table would be
    // read past its end below.
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], services[i].first);
    }

    // The raw text is all lower case although the case is named webView, so the next line expects
    // the case's own spelling to be refused.
    EXPECT_EQ(fromRaw<StructuredContentItemType>("webview"), StructuredContentItemType::webView);
    EXPECT_FALSE(fromRaw<StructuredContentItemType>("webView").has_value());
    // Here the raw text does keep the inner capital, so lower-casing input before the lookup would
    // break linkPreview even though it suits "webview".
    EXPECT_EQ(rawValue(StructuredContentItemType::linkPreview), "linkPreview");
    EXPECT_EQ(fromRaw<StructuredContentItemType>("horizontal"), StructuredContentItemType::horizontal);
    EXPECT_EQ(fromRaw<StructuredContentActionType>("publishText"), StructuredContentActionType::publishText);
    // The capital letter is enough to have it refused, as with the content types.
    EXPECT_FALSE(fromRaw<StructuredContentActionType>("Link").has_value());
    EXPECT_EQ(fromRaw<StructuredContentStyleSize>("large"), StructuredContentStyleSize::large);
    EXPECT_EQ(rawValue(StructuredContentStyleSize::medium), "medium");
}

// Samples the range instead of listing it: both ends, zero and a few values between, then the
// first number outside on each side.
TEST(ProtocolConstantsTest, ReadinessStatesCoverMinusNineToEight) {
    EXPECT_EQ(fromRaw<ZEMState>(-9), ZEMState::NO_SUBSCRIPTION);
    EXPECT_EQ(fromRaw<ZEMState>(8), ZEMState::READY_WITH_DATA);
    // Zero is a real state, so callers have to ask whether the result has a value and not whether
    // the number is non-zero.
    EXPECT_EQ(fromRaw<ZEMState>(0), ZEMState::IN_PROCESS);
    EXPECT_EQ(fromRaw<ZEMState>(-1), ZEMState::SDK_ERROR);
    EXPECT_EQ(fromRaw<ZEMState>(-6), ZEMState::CLOSING_SOCKET);
    // With 8 as the highest state and -9 as the lowest, 9 and -10 must give an empty result and
    // not the nearest state.
    EXPECT_FALSE(fromRaw<ZEMState>(9).has_value());
    EXPECT_FALSE(fromRaw<ZEMState>(-10).has_value());
    // For this enumeration rawValue gives a number, not a text as it does for the content types
    // and services.
    EXPECT_EQ(rawValue(ZEMState::VALID_USERID), 6);
}

}  // namespace
}  // namespace orvanta
