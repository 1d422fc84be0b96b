/*
 * Holds the key texts as compile-time constants, so that code building bodies can share one
 * spelling of each. The value is what goes into a body, and it does not always mirror the
 * constant's name.
 */
#pragma once

namespace orvanta {

// Member names of the request and event bodies the library writes.
namespace Fields {

inline constexpr const char* DIALOG_ID = "dialogId";
inline constexpr const char* EVENT = "event";
inline constexpr const char* EVENTID = "eventId";
inline constexpr const char* SEQUENCE_LIST = "sequenceList";
inline constexpr const char* STATUS = "status";
inline constexpr const char* CHAT_STATE = "chatState";
inline constexpr const char* CONTENT_TYPE = "contentType";
inline constexpr const char* MESSAGE = "message";
inline constexpr const char* MAX_QUANTITY = "maxQuantity";
inline constexpr const char* NEWER_THAN_SEQUENCE = "newerThanSequence";
inline constexpr const char* OLDER_THAN_SEQUENCE = "olderThanSequence";
inline constexpr const char* EVENT_TYPE = "type";
// Ends in a capital "ID", unlike "dialogId" or "eventId"; JSON member names are case-sensitive, so
// the difference matters.
inline constexpr const char* referenceID = "referenceID";
inline constexpr const char* FILE_SIZE = "fileSize";
inline constexpr const char* FILE_TYPE = "fileType";
inline constexpr const char* CAPTION = "caption";
inline constexpr const char* RELATIVE_PATH = "relativePath";
// The key is plain "preview"; the encoding shows only in the constant's name.
inline constexpr const char* PREVIEW_BASE_64 = "preview";
inline constexpr const char* INVITATION_ID = "invitationId";
inline constexpr const char* SUBMISSION_ID = "submissionId";

}  // namespace Fields

}  // namespace orvanta
