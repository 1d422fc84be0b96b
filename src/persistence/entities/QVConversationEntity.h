#pragma once

#include "foundation/constants/RawValue.h"
#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

class QVBrandEntity;
class QVMessageEntity;
class QVUserEntity;

// The stored record of one conversation with a brand: its state with the guarded changes, the
// sequences of received events, its messages in time order, unread messages and paging.
//
// Messages in time order: timestamp ascending, messages without a timestamp first, equal
// timestamps by row (insertion) order; the paging and the store's sorted fetches use the same
// order. Every member runs on the main queue; nothing here saves the store unless it says so.
class QVConversationEntity : public platform::store::ManagedObject {
public:
    using Date = platform::foundation::Date;

    static constexpr const char* ENTITY_NAME = "QVConversationEntity";

    enum class ConversationState { Open, Close, Locked, Created, Pending };
    enum class ChatState { Active, Composing, Gone, Inactive, Pause, Background };
    enum class TTRType { Normal, Custom, Prioritized, Urgent };
    enum class ActivityState { InFront, Idle };

    // Stored attribute and relationship names.
    struct Keys {
        static constexpr const char* uid = "uid";
        static constexpr const char* creationDate = "creationDate";
        static constexpr const char* handlerId = "handlerId";
        static constexpr const char* lastMessage = "lastMessage";
        static constexpr const char* lastMessageDate = "lastMessageDate";
        static constexpr const char* ownerBrand = "ownerBrand";
        static constexpr const char* participants = "participants";
        static constexpr const char* conversationMessages = "conversationMessages";
        static constexpr const char* stateRaw = "stateRaw";
        static constexpr const char* lastReceivedSequence = "lastReceivedSequence";
        static constexpr const char* hidden = "hidden";
        static constexpr const char* resolved = "resolved";
        static constexpr const char* isResolvedByRemoteUser = "isResolvedByRemoteUser";
        static constexpr const char* closeReason = "closeReason";
        static constexpr const char* ttrTypeRaw = "ttrTypeRaw";
        static constexpr const char* type = "type";
        static constexpr const char* assignedAgentId = "assignedAgentId";
        static constexpr const char* consumerId = "consumerId";
        // Computed, readable by key in predicates evaluated in memory.
        static constexpr const char* shouldQueryMessages = "shouldQueryMessages";
    };

    static constexpr const char* CONVERSATION_TYPE_ZEM = "ZEM";
    static constexpr const char* DEFAULT_CLOSE_REASON = "CONSUMER";
    static constexpr const char* SYSTEM_CLOSE_REASON = "SYSTEM";

    explicit QVConversationEntity(const platform::store::ManagedObjectInit& init);

    // MARK: - Class operations

    // A new local conversation of the brand in state Created, inserted into the shared context
    // and not saved. Without a store it is a detached object that is never stored.
    static std::shared_ptr<QVConversationEntity> createNewConversation(const std::shared_ptr<QVBrandEntity>& brand);
    // A conversation of the brand whose uid is brandID; the brand and a conversation are created
    // (and saved) when missing. Null only when there is no store.
    static std::shared_ptr<QVConversationEntity> conversation(const std::string& brandID);

    // MARK: - Stored values

    std::optional<std::string> uid() const;
    void setUid(const std::optional<std::string>& value);
    std::optional<Date> creationDate() const;
    void setCreationDate(const std::optional<Date>& value);
    // "" when nothing is stored.
    std::string handlerId() const;
    void setHandlerId(const std::string& value);
    std::optional<std::string> lastMessage() const;
    void setLastMessage(const std::optional<std::string>& value);
    std::optional<Date> lastMessageDate() const;
    void setLastMessageDate(const std::optional<Date>& value);
    std::optional<std::string> stateRaw() const;
    void setStateRaw(const std::optional<std::string>& value);
    // Negative: no sequence accepted yet. Written by acceptSequence().
    std::int64_t lastReceivedSequence() const;
    bool hidden() const;
    void setHidden(bool value);
    bool resolved() const;
    void setResolved(bool value);
    bool isResolvedByRemoteUser() const;
    void setIsResolvedByRemoteUser(bool value);
    std::optional<std::string> closeReason() const;
    void setCloseReason(const std::optional<std::string>& value);
    std::optional<std::string> ttrTypeRaw() const;
    void setTtrTypeRaw(const std::optional<std::string>& value);
    std::optional<std::string> type() const;
    void setType(const std::optional<std::string>& value);
    std::optional<std::string> assignedAgentId() const;
    void setAssignedAgentId(const std::optional<std::string>& value);
    std::optional<std::string> consumerId() const;
    void setConsumerId(const std::optional<std::string>& value);

    std::shared_ptr<QVBrandEntity> ownerBrand() const;
    bool setOwnerBrand(const std::shared_ptr<QVBrandEntity>& brand);
    std::vector<std::shared_ptr<QVUserEntity>> participants() const;
    bool addParticipant(const std::shared_ptr<QVUserEntity>& user);
    bool removeParticipant(const std::shared_ptr<QVUserEntity>& user);
    // In stored order.
    std::vector<std::shared_ptr<QVMessageEntity>> conversationMessages() const;
    std::size_t conversationMessagesCount() const;
    bool addConversationMessage(const std::shared_ptr<QVMessageEntity>& message);
    bool removeConversationMessage(const std::shared_ptr<QVMessageEntity>& message);

    // MARK: - In memory only

    // A slot for an observer; nothing in the library sets or reads it.
    std::weak_ptr<void> delegate;
    std::optional<bool> csatSubmitted;
    // The remote side's typing state.
    ChatState chatState = ChatState::Inactive;
    // Sequences that arrived while an earlier one was still missing.
    std::set<std::int64_t> currentlyAcceptedSequences;

    ActivityState activityState() const { return activityState_; }
    // Logged on every write, also of the value already held.
    void setActivityState(ActivityState value);
    bool isActivityInIdle() const { return activityState_ == ActivityState::Idle; }

    // MARK: - State

    // The stored state, upper-cased; a stored "INACTIVE" is rewritten as "CLOSE" (not saved);
    // anything that names no state reads as Close.
    ConversationState state();
    // True when the state is newState afterwards. Refused changes are logged and write nothing.
    bool setState(ConversationState newState);
    bool isOpen();

    void setTtrType(TTRType value);
    bool isCurrentlyUrgent() const;

    bool isResolvedAutomatically() const;
    void resolve(const std::string& reason = DEFAULT_CLOSE_REASON);

    // Records that the event with this sequence arrived: last + 1 advances lastReceivedSequence,
    // anything else waits in currentlyAcceptedSequences; waiting successors are then taken in turn.
    void acceptSequence(std::int64_t sequence);

    // No sequence accepted yet and at most one message: history has to be fetched.
    bool shouldQueryMessages() const;

    // MARK: - Messages

    std::vector<std::shared_ptr<QVMessageEntity>> sortedMessages() const;
    // Received messages still "pending" whose author is not the local user, in stored order.
    std::vector<std::shared_ptr<QVMessageEntity>> unreadMessages() const;
    // How many unreadMessages() would hold, counted by the store without loading the messages.
    std::size_t unreadMessagesCount() const;
    // The messages that can still need a READ report, in the order of sortedMessages(): not
    // read yet and written by someone other than the consumer. The store picks them, so a long
    // conversation of read messages loads only the few that are not.
    std::vector<std::shared_ptr<QVMessageEntity>> messagesAwaitingRead() const;
    // The messages whose ACCEPT was asked and not answered yet, in the order of sortedMessages().
    // The store picks them among the conversation's messages not accepted yet.
    std::vector<std::shared_ptr<QVMessageEntity>> messagesAwaitingAccept() const;
    // Whether the conversation holds any message (one index entry read, no message loaded).
    bool hasMessages() const;
    // The last message of the time order, found by indexed look-ups (no message else is loaded).
    std::shared_ptr<QVMessageEntity> lastMessageObj() const;
    std::shared_ptr<QVUserEntity> lastMessageOriginator() const;
    // At most pageSize messages in time order, ending at position index (at the newest message
    // when index lies beyond it); empty for a negative index or a page size below 1.
    std::vector<std::shared_ptr<QVMessageEntity>> getMessagesPage(std::int64_t index, std::int64_t pageSize) const;

    std::string getResolveDateString(Date date) const;

    // Ids, state, dates and counts for logs; never the text of a message. Empty for an object
    // without a context or deleted.
    std::string description() const;

    // Case names, as log lines write them.
    static std::string_view caseName(ConversationState value);
    static std::string_view caseName(ChatState value);
    static std::string_view caseName(TTRType value);
    static std::string_view caseName(ActivityState value);

protected:
    bool holdsStateInMemory() const override;

private:
    ActivityState activityState_ = ActivityState::InFront;
};

std::string_view rawValue(QVConversationEntity::ConversationState value);
std::string_view rawValue(QVConversationEntity::ChatState value);
std::string_view rawValue(QVConversationEntity::TTRType value);
std::string_view rawValue(QVConversationEntity::ActivityState value);

template <>
std::optional<QVConversationEntity::ConversationState> fromRaw<QVConversationEntity::ConversationState>(
    std::string_view text);
template <>
std::optional<QVConversationEntity::ChatState> fromRaw<QVConversationEntity::ChatState>(std::string_view text);
template <>
std::optional<QVConversationEntity::TTRType> fromRaw<QVConversationEntity::TTRType>(std::string_view text);
template <>
std::optional<QVConversationEntity::ActivityState> fromRaw<QVConversationEntity::ActivityState>(
    std::string_view text);

}  // namespace orvanta
