#pragma once

#include "foundation/constants/RawValue.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class KeyedArchiverCoding;
}

namespace orvanta {

class QVConversationEntity;
class QVCustomBoardEntity;
class QVFileEntity;
class QVFormEntity;
class QVUserEntity;

// The stored record of one message of a conversation: its kind, its delivery status behind a
// write guard, and its uid (the conversation's handler id, a backslash, the sequence).
// Main queue only; nothing here saves the store.
class QVMessageEntity : public platform::store::ManagedObject {
public:
    using Date = platform::foundation::Date;
    using Boards = std::vector<std::shared_ptr<QVCustomBoardEntity>>;
    using NotificationDistributionType = MessagingServiceEvent::NotificationDistributionType;

    static constexpr const char* ENTITY_NAME = "QVMessageEntity";

    // The kind of a message; the raw texts are also the cell reuse identifiers.
    enum class MessageType {
        user,
        userMasked,
        seperatorSystem,
        localSystem,
        remoteUser,
        remoteSystem,
        userPhoto,
        remoteUserPhoto,
        userLinkPreview,
        remoteUserLinkPreview,
        remoteUserSecureForm,
        userStructuredContentContainer,
        remoteUserStructuredContentContainer,
        controller,
    };
    enum class MessageStatus { created, pending, accepted, distributed, read, error, viewed };
    // Device-only system lines; the raw value is the sequence of the line's uid.
    enum class LocalMessageType : std::int64_t { welcomeMessage = -1, resolveMessage = -2, maskedMessage = -4 };
    static constexpr std::array<LocalMessageType, 3> allRows = {
        LocalMessageType::welcomeMessage, LocalMessageType::resolveMessage, LocalMessageType::maskedMessage};
    enum class LinkPreviewState { loading, loaded, failed };
    // Where the message's status reports to the back end stand, when anything is left of them:
    // its ACCEPT is asked and not answered yet (a restart asks it again), or the back end refused
    // its reports for good (neither ACCEPT nor READ is sent any more). Nothing: none is owed.
    enum class ReportState { awaitingAccept, refused };
    // How far the tries of the consumer's message went: none can have reached the back end, a
    // request left and is not answered yet, or a request left and its answer was lost, cut or
    // never came. Whether the back end holds or refused it is the status, not this.
    enum class SendFate { unsent, onTheWire, mayBeAtBackEnd };

    struct Constants {
        // Between the handler id and the sequence of a uid: one backslash.
        static constexpr std::string_view DELIMITER = "\\";
    };

    struct Keys {
        static constexpr const char* timestamp = "timestamp";
        static constexpr const char* content = "content";
        static constexpr const char* uid = "uid";
        static constexpr const char* statusRaw = "statusRaw";
        static constexpr const char* contentType = "contentType";
        static constexpr const char* messageType = "messageType";
        static constexpr const char* ownerConversation = "ownerConversation";
        static constexpr const char* ownerUser = "ownerUser";
        static constexpr const char* file = "file";
        static constexpr const char* form = "form";
        static constexpr const char* eventId = "eventId";
        static constexpr const char* customBoards = "customBoards";
        static constexpr const char* linkPreviewState = "linkPreviewState";
        static constexpr const char* structuredContentItemContainer = "structuredContentItemContainer";
        static constexpr const char* maskingType = "maskingType";
        static constexpr const char* reportState = "reportState";
        static constexpr const char* sendFate = "sendFate";
    };

    explicit QVMessageEntity(const platform::store::ManagedObjectInit& init);

    // MARK: - Class operations

    // handlerId, one backslash, the sequence in decimal.
    static std::string buildUID(const std::string& handlerId, std::int64_t sequence);
    // The messages of exactly this timestamp.
    static platform::store::Predicate byDate(Date date);

    // MARK: - Stored values

    std::optional<Date> timestamp() const;
    void setTimestamp(const std::optional<Date>& value);
    // "" when nothing is stored (or it cannot be decrypted).
    std::string content() const;
    void setContent(const std::optional<std::string>& value);
    std::optional<std::string> uid() const;
    void setUid(const std::optional<std::string>& value);
    std::optional<std::string> statusRaw() const;
    void setStatusRaw(const std::optional<std::string>& value);
    std::optional<std::string> contentType() const;
    void setContentType(const std::optional<std::string>& value);
    std::optional<std::string> messageType() const;
    void setMessageType(const std::optional<std::string>& value);
    void setMessageType(MessageType value);
    std::optional<std::string> eventId() const;
    void setEventId(const std::optional<std::string>& value);
    std::optional<std::string> linkPreviewState() const;
    void setLinkPreviewState(const std::optional<std::string>& value);
    // How the consumer's text was masked when the message was made (the masking type's raw
    // value); nothing for a message that was not masked or was stored before this was kept.
    std::optional<std::string> maskingType() const;
    void setMaskingType(const std::optional<std::string>& value);
    // The masking type's raw value for a text masked before it was stored and sent.
    static constexpr const char* RealTimeMaskingType = "realTimeMasking";
    // What a masked message may send: the text chosen when it was masked; after a restart, the
    // stored content of a message masked in real time (which is that text). Nothing otherwise:
    // the text of a message masked on the device only is not stored and cannot be sent.
    std::optional<std::string> maskedTextToSend() const;
    // Nothing for a message stored before this was kept, or with a text this version does not know.
    std::optional<ReportState> reportState() const;
    void setReportState(std::optional<ReportState> value);
    // Unsent when nothing is stored (rows from before it was kept, and every message not sent yet
    // or settled). On the wire is set in memory only: the save of the outcome carries it, and a
    // store opened by a later process reads it as may be at the back end (DataManager, as it opens the store).
    SendFate sendFate() const;
    void setSendFate(SendFate value);
    // The parsed structured-content card, stored encrypted as its keyed archive.
    std::shared_ptr<platform::foundation::KeyedArchiverCoding> structuredContentItemContainer() const;
    void setStructuredContentItemContainer(const std::shared_ptr<platform::foundation::KeyedArchiverCoding>& value);
    // The card as its own class (null when there is none or it is of another class).
    template <class T>
    std::shared_ptr<T> structuredContentItemContainerAs() const {
        return std::dynamic_pointer_cast<T>(structuredContentItemContainer());
    }

    std::shared_ptr<QVConversationEntity> ownerConversation() const;
    bool setOwnerConversation(const std::shared_ptr<QVConversationEntity>& conversation);
    std::shared_ptr<QVUserEntity> ownerUser() const;
    bool setOwnerUser(const std::shared_ptr<QVUserEntity>& user);
    std::shared_ptr<QVFileEntity> file() const;
    bool setFile(const std::shared_ptr<QVFileEntity>& file);
    std::shared_ptr<QVFormEntity> form() const;
    bool setForm(const std::shared_ptr<QVFormEntity>& form);
    // In display order.
    Boards customBoards() const;
    bool addCustomBoard(const std::shared_ptr<QVCustomBoardEntity>& board);

    // MARK: - In memory only

    std::function<void(const Boards&)> boardsBuildCompleted;
    std::function<void(const platform::foundation::Error&)> boardsBuildFailed;
    // When a cell first found this message still unsent.
    std::optional<Date> requestedToShowSendingState;
    // What is sent instead of content for a masked message, while the process that masked it runs.
    std::optional<std::string> maskedContent;
    NotificationDistributionType distributionType = NotificationDistributionType::REALTIME;

    // MARK: - Computed

    // The stored status; a missing or unknown text reads as error.
    MessageStatus status() const;
    // Applies the write guard: a refused move is dropped silently.
    void setStatus(MessageStatus newStatus);
    // Whether the guard lets a message move from current to next.
    static bool statusWriteAllowed(MessageStatus current, MessageStatus next);

    // The number after the first delimiter of the uid (the whole uid without one); nothing when
    // there is no uid or that text is not a decimal integer.
    std::optional<std::int64_t> sequence() const;
    // Nothing clears the uid; a number builds it from the owning conversation's handler id.
    void setSequence(std::optional<std::int64_t> value);
    // Which device-only line this is, read from the end of its uid.
    std::optional<LocalMessageType> getLocalMessageType() const;

    bool isSystemMessage() const;
    bool isRemoteMessage() const;
    bool isUserMessage() const;
    bool isControllerMessage() const;
    bool isLinkPreview() const;
    bool isStructuredContent() const;

    // The short-style day text of the timestamp in the device's zone: one text per local day.
    std::optional<std::string> timestampRepresentation() const;
    // The same text for a time: the day a message stamped then is listed under.
    static std::string dayText(const Date& when);
    // The same text for a pass over many messages (the message list's fetch): the locale and
    // the zone are read once for the pass, and each day is formatted once.
    using DayTexts = std::function<std::optional<std::string>(const QVMessageEntity&)>;
    static DayTexts timestampRepresentationPass();

    // The last (re)send time; the timestamp for a message never resent.
    std::optional<Date> lastSendingTimestamp() const;
    void setLastSendingTimestamp(const std::optional<Date>& value);

    // Stored boards go to completion at once; otherwise both callbacks wait for the engine,
    // replacing any pair left before.
    void getBoards(std::function<void(const Boards&)> completion,
                   std::function<void(const platform::foundation::Error&)> failure);

    // Uid, kind, status, content type and owner for logs; never the text (only its length).
    // Empty for an object without a context or deleted.
    std::string description() const;

    static std::string_view caseName(MessageType value);
    static std::string_view caseName(MessageStatus value);
    static std::string_view caseName(LocalMessageType value);
    static std::string_view caseName(LinkPreviewState value);
    static std::string_view caseName(ReportState value);
    static std::string_view caseName(SendFate value);
    // A stored kind text as a kind: anything unknown reads as user.
    static MessageType messageTypeFromStored(std::string_view text);

protected:
    bool holdsStateInMemory() const override;

private:
    std::optional<Date> lastSendingTimestamp_;
};

std::string_view rawValue(QVMessageEntity::MessageType value);
std::string_view rawValue(QVMessageEntity::MessageStatus value);
std::string_view rawValue(QVMessageEntity::LinkPreviewState value);
std::string_view rawValue(QVMessageEntity::ReportState value);
inline std::int64_t rawValue(QVMessageEntity::LocalMessageType value) { return static_cast<std::int64_t>(value); }

template <>
std::optional<QVMessageEntity::MessageType> fromRaw<QVMessageEntity::MessageType>(std::string_view text);
template <>
std::optional<QVMessageEntity::MessageStatus> fromRaw<QVMessageEntity::MessageStatus>(std::string_view text);
template <>
std::optional<QVMessageEntity::LinkPreviewState> fromRaw<QVMessageEntity::LinkPreviewState>(std::string_view text);
template <>
std::optional<QVMessageEntity::ReportState> fromRaw<QVMessageEntity::ReportState>(std::string_view text);
template <>
std::optional<QVMessageEntity::LocalMessageType> fromRaw<QVMessageEntity::LocalMessageType>(std::int64_t value);

}  // namespace orvanta
