#include "persistence/entities/QVConversationEntity.h"

#include "foundation/additions/DateAdditions.h"
#include "foundation/constants/RawTextTable.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/EntityDates.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/CaseFolding.h"
#include "platform/foundation/UUID.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Key.h"
#include "platform/store/SortDescriptor.h"
#include "protocol/DebugText.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orvanta {

namespace {

using platform::store::key;
using Keys = QVConversationEntity::Keys;
using ConversationState = QVConversationEntity::ConversationState;
using ChatState = QVConversationEntity::ChatState;
using TTRType = QVConversationEntity::TTRType;
using ActivityState = QVConversationEntity::ActivityState;

constexpr RawTextTable<ConversationState, 5> kStateTexts({"OPEN", "CLOSE", "LOCKED", "CREATED", "PENDING"});
constexpr RawTextTable<ConversationState, 5> kStateNames({"Open", "Close", "Locked", "Created", "Pending"});
constexpr RawTextTable<ChatState, 6> kChatStateTexts(
    {"ACTIVE", "COMPOSING", "GONE", "INACTIVE", "PAUSE", "BACKGROUND"});
constexpr RawTextTable<ChatState, 6> kChatStateNames({"Active", "Composing", "Gone", "Inactive", "Pause", "Background"});
constexpr RawTextTable<TTRType, 4> kTTRTexts({"NORMAL", "CUSTOM", "PRIORITIZED", "URGENT"});
constexpr RawTextTable<TTRType, 4> kTTRNames({"Normal", "Custom", "Prioritized", "Urgent"});
constexpr RawTextTable<ActivityState, 2> kActivityTexts({"IN_FRONT", "IDLE"});
constexpr RawTextTable<ActivityState, 2> kActivityNames({"InFront", "Idle"});

constexpr const char* kPendingStatus = "pending";

// Upper case by the root rules, as the stored texts were written; plain ASCII needs no ICU.
std::string uppercased(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return platform::foundation::CaseFolding::uppercased(text);
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// Whether the change from current to next passes the guard (equal states never get here).
bool stateChangeAllowed(ConversationState current, ConversationState next) {
    switch (next) {
    case ConversationState::Open:
        return current == ConversationState::Locked || current == ConversationState::Created;
    case ConversationState::Close:
        return current == ConversationState::Open || current == ConversationState::Locked;
    case ConversationState::Locked:
        return true;
    case ConversationState::Created:
        return current == ConversationState::Locked;
    case ConversationState::Pending:
        return current == ConversationState::Locked || current == ConversationState::Created;
    }
    return false;
}

// One total order for messages in time: dateless first, then by timestamp, then by row key
// (the order the store's sorted fetches use). Objects without rows keep their stored order.
struct TimeOrderKey {
    bool hasDate;
    double seconds;
    std::int64_t row;
    bool operator<(const TimeOrderKey& other) const {
        if (hasDate != other.hasDate) return !hasDate;
        if (hasDate && seconds != other.seconds) return seconds < other.seconds;
        return row < other.row;
    }
};

// Text of a message for logs: whether there is one and its length, never the text.
std::string lengthOnly(const std::optional<std::string>& text) {
    if (!text) return std::string(DebugText::nil);
    return "<" + std::to_string(text->size()) + " bytes>";
}

// Messages in the time order of TimeOrderKey.
std::vector<std::shared_ptr<QVMessageEntity>> timeOrdered(std::vector<std::shared_ptr<QVMessageEntity>> messages) {
    std::vector<std::pair<TimeOrderKey, std::shared_ptr<QVMessageEntity>>> keyed;
    keyed.reserve(messages.size());
    for (auto& message : messages) {
        const auto when = message->timestamp();
        const TimeOrderKey orderKey{when.has_value(), when ? when->timeIntervalSince1970() : 0.0,
                                    message->objectID().key()};
        keyed.emplace_back(orderKey, std::move(message));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    messages.clear();
    for (auto& entry : keyed) messages.push_back(std::move(entry.second));
    return messages;
}

// The store's form of "the message has an author and it is not the consumer" (a user without
// uid counts as uid "").
platform::store::Predicate writtenByOthers() {
    using platform::store::key;
    auto predicate = key(QVMessageEntity::Keys::ownerUser).isNotNil();
    const std::string authorUid = std::string(QVMessageEntity::Keys::ownerUser) + ".uid";
    if (const auto& me = UserManager::instance().myUserID()) {
        if (me->empty()) {
            predicate = predicate && key(authorUid).isNotNil() && key(authorUid) != std::string();
        } else {
            predicate = predicate && key(authorUid) != *me;
        }
    }
    return predicate;
}

}  // namespace

QVConversationEntity::QVConversationEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

// MARK: - Class operations

std::shared_ptr<QVConversationEntity> QVConversationEntity::createNewConversation(
    const std::shared_ptr<QVBrandEntity>& brand) {
    auto conversation = DataManager::instance().createObject<QVConversationEntity>(true);
    if (!conversation) return nullptr;
    conversation->setOwnerBrand(brand);
    conversation->setResolved(false);
    const std::string handlerId = platform::foundation::UUID().uuidString();
    conversation->setHandlerId(handlerId);
    conversation->setUid(handlerId);
    conversation->setCreationDate(Date::now());
    conversation->setType(std::string(CONVERSATION_TYPE_ZEM));
    conversation->setStateRaw(std::string(rawValue(ConversationState::Created)));
    return conversation;
}

std::shared_ptr<QVConversationEntity> QVConversationEntity::conversation(const std::string& brandID) {
    auto& data = DataManager::instance();
    auto context = DataManager::managedObjectContext();
    if (!context) return nullptr;
    auto brand = data.getEntityById<QVBrandEntity>(brandID);
    if (!brand) {
        brand = data.createObject<QVBrandEntity>(true);
        if (!brand) return nullptr;
        brand->setUid(brandID);
    }
    auto existing = brand->brandConversations();
    if (!existing.empty()) return existing.front();
    auto created = createNewConversation(brand);
    data.saveData();
    return created;
}

// MARK: - Stored values

std::optional<std::string> QVConversationEntity::uid() const { return string(Keys::uid); }
void QVConversationEntity::setUid(const std::optional<std::string>& value) { setString(Keys::uid, value); }

std::optional<platform::foundation::Date> QVConversationEntity::creationDate() const {
    return toDate(date(Keys::creationDate));
}
void QVConversationEntity::setCreationDate(const std::optional<Date>& value) {
    setDate(Keys::creationDate, fromDate(value));
}

std::string QVConversationEntity::handlerId() const { return string(Keys::handlerId).value_or(std::string()); }
void QVConversationEntity::setHandlerId(const std::string& value) { setString(Keys::handlerId, value); }

std::optional<std::string> QVConversationEntity::lastMessage() const { return string(Keys::lastMessage); }
void QVConversationEntity::setLastMessage(const std::optional<std::string>& value) {
    setString(Keys::lastMessage, value);
}

std::optional<platform::foundation::Date> QVConversationEntity::lastMessageDate() const {
    return toDate(date(Keys::lastMessageDate));
}
void QVConversationEntity::setLastMessageDate(const std::optional<Date>& value) {
    setDate(Keys::lastMessageDate, fromDate(value));
}

std::optional<std::string> QVConversationEntity::stateRaw() const { return string(Keys::stateRaw); }
void QVConversationEntity::setStateRaw(const std::optional<std::string>& value) { setString(Keys::stateRaw, value); }

std::int64_t QVConversationEntity::lastReceivedSequence() const {
    return integer(Keys::lastReceivedSequence).value_or(-1);
}

bool QVConversationEntity::hidden() const { return boolean(Keys::hidden).value_or(false); }
void QVConversationEntity::setHidden(bool value) { setBoolean(Keys::hidden, value); }
bool QVConversationEntity::resolved() const { return boolean(Keys::resolved).value_or(false); }
void QVConversationEntity::setResolved(bool value) { setBoolean(Keys::resolved, value); }
bool QVConversationEntity::isResolvedByRemoteUser() const {
    return boolean(Keys::isResolvedByRemoteUser).value_or(false);
}
void QVConversationEntity::setIsResolvedByRemoteUser(bool value) { setBoolean(Keys::isResolvedByRemoteUser, value); }

std::optional<std::string> QVConversationEntity::closeReason() const { return string(Keys::closeReason); }
void QVConversationEntity::setCloseReason(const std::optional<std::string>& value) {
    setString(Keys::closeReason, value);
}
std::optional<std::string> QVConversationEntity::ttrTypeRaw() const { return string(Keys::ttrTypeRaw); }
void QVConversationEntity::setTtrTypeRaw(const std::optional<std::string>& value) {
    setString(Keys::ttrTypeRaw, value);
}
std::optional<std::string> QVConversationEntity::type() const { return string(Keys::type); }
void QVConversationEntity::setType(const std::optional<std::string>& value) { setString(Keys::type, value); }
std::optional<std::string> QVConversationEntity::assignedAgentId() const { return string(Keys::assignedAgentId); }
void QVConversationEntity::setAssignedAgentId(const std::optional<std::string>& value) {
    setString(Keys::assignedAgentId, value);
}
std::optional<std::string> QVConversationEntity::consumerId() const { return string(Keys::consumerId); }
void QVConversationEntity::setConsumerId(const std::optional<std::string>& value) {
    setString(Keys::consumerId, value);
}

std::shared_ptr<QVBrandEntity> QVConversationEntity::ownerBrand() const { return toOneAs<QVBrandEntity>(Keys::ownerBrand); }
bool QVConversationEntity::setOwnerBrand(const std::shared_ptr<QVBrandEntity>& brand) {
    return setToOne(Keys::ownerBrand, brand);
}

std::vector<std::shared_ptr<QVUserEntity>> QVConversationEntity::participants() const {
    return toManyAs<QVUserEntity>(Keys::participants);
}
bool QVConversationEntity::addParticipant(const std::shared_ptr<QVUserEntity>& user) {
    return addToMany(Keys::participants, user);
}
bool QVConversationEntity::removeParticipant(const std::shared_ptr<QVUserEntity>& user) {
    return removeFromMany(Keys::participants, user);
}

std::vector<std::shared_ptr<QVMessageEntity>> QVConversationEntity::conversationMessages() const {
    return toManyAs<QVMessageEntity>(Keys::conversationMessages);
}
std::size_t QVConversationEntity::conversationMessagesCount() const { return toManyCount(Keys::conversationMessages); }
bool QVConversationEntity::addConversationMessage(const std::shared_ptr<QVMessageEntity>& message) {
    return addToMany(Keys::conversationMessages, message);
}
bool QVConversationEntity::removeConversationMessage(const std::shared_ptr<QVMessageEntity>& message) {
    return removeFromMany(Keys::conversationMessages, message);
}

// MARK: - In memory

void QVConversationEntity::setActivityState(ActivityState value) {
    activityState_ = value;
    QVLOG_DEBUG([&] {
        const auto brand = toOne(Keys::ownerBrand);
        const std::string brandID = brand ? brand->string("uid").value_or(std::string()) : std::string();
        return "Conversation activity state changed to: " + std::string(caseName(value)) + " for brandID: " + brandID +
               "\n";
    }());
}

// MARK: - State

QVConversationEntity::ConversationState QVConversationEntity::state() {
    if (uppercased(stateRaw().value_or(std::string())) == rawValue(ChatState::Inactive)) {
        setStateRaw(std::string(rawValue(ConversationState::Close)));
    }
    const auto state = fromRaw<ConversationState>(uppercased(stateRaw().value_or(std::string())));
    if (!state) {
        QVLOG_TRACE("Warning: couldn't find proper conversation state. default value is returned instead");
        return ConversationState::Close;
    }
    return *state;
}

bool QVConversationEntity::setState(ConversationState newState) {
    const ConversationState current = state();
    if (current == newState) return true;
    if (!stateChangeAllowed(current, newState)) {
        QVLOG_WARNING("CAN'T CHANGE CONVERSATION'S STATE FROM " + std::string(caseName(current)) + " TO " +
                      std::string(caseName(newState)) + "!");
        return false;
    }
    setStateRaw(std::string(rawValue(newState)));
    QVLOG_DEBUG("Changed conversation state from: " + std::string(caseName(current)) + " to " +
                std::string(caseName(newState)));
    return true;
}

bool QVConversationEntity::isOpen() { return state() == ConversationState::Open; }

void QVConversationEntity::setTtrType(TTRType value) { setTtrTypeRaw(std::string(rawValue(value))); }

bool QVConversationEntity::isCurrentlyUrgent() const {
    const auto raw = ttrTypeRaw();
    const TTRType type = raw ? fromRaw<TTRType>(*raw).value_or(TTRType::Normal) : TTRType::Normal;
    return type == TTRType::Urgent;
}

bool QVConversationEntity::isResolvedAutomatically() const { return closeReason() == SYSTEM_CLOSE_REASON; }

void QVConversationEntity::resolve(const std::string& reason) {
    setResolved(true);
    setState(ConversationState::Close);
    setCloseReason(reason);
}

void QVConversationEntity::acceptSequence(std::int64_t sequence) {
    std::int64_t last = lastReceivedSequence();
    // last + 1 cannot be taken past the largest sequence; such a value only waits.
    const auto successor = [](std::int64_t value) -> std::optional<std::int64_t> {
        if (value == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        return value + 1;
    };
    if (successor(last) == sequence) {
        last = sequence;
    } else {
        currentlyAcceptedSequences.insert(sequence);
    }
    for (auto next = successor(last); next && currentlyAcceptedSequences.erase(*next) != 0; next = successor(last)) {
        last = *next;
    }
    setInteger(Keys::lastReceivedSequence, last);
    QVLOG_DEBUG("Accepted Sequence " + std::to_string(last) + " in " + DebugText::optional(uid()));
}

bool QVConversationEntity::shouldQueryMessages() const {
    // Two members settle it: the conversation's other messages are not counted.
    return lastReceivedSequence() < 0 && toManyCount(Keys::conversationMessages, 2) < 2;
}

// MARK: - Messages

std::vector<std::shared_ptr<QVMessageEntity>> QVConversationEntity::sortedMessages() const {
    return timeOrdered(conversationMessages());
}

std::vector<std::shared_ptr<QVMessageEntity>> QVConversationEntity::unreadMessages() const {
    std::vector<std::shared_ptr<QVMessageEntity>> unread;
    for (auto& message : conversationMessages()) {
        if (message->statusRaw() != kPendingStatus) continue;
        const auto author = message->ownerUser();
        if (!author || author->isMe()) continue;
        unread.push_back(std::move(message));
    }
    return unread;
}

std::size_t QVConversationEntity::unreadMessagesCount() const {
    auto context = managedObjectContext();
    if (!context || isDeleted()) return unreadMessages().size();
    // The same test as unreadMessages(), evaluated by the store.
    platform::store::FetchRequest request(QVMessageEntity::ENTITY_NAME);
    request.predicate = key(QVMessageEntity::Keys::ownerConversation).is(std::const_pointer_cast<ManagedObject>(shared_from_this())) &&
                        key(QVMessageEntity::Keys::statusRaw) == kPendingStatus && writtenByOthers();
    auto counted = context->count(request);
    if (!counted.ok()) {
        QVLOG_ERROR("Failed to count unread messages: " + counted.error().localizedDescription());
        return unreadMessages().size();
    }
    return counted.value();
}

std::vector<std::shared_ptr<QVMessageEntity>> QVConversationEntity::messagesAwaitingRead() const {
    const auto inMemory = [this] {
        std::vector<std::shared_ptr<QVMessageEntity>> awaiting;
        for (auto& message : sortedMessages()) {
            if (message->status() == QVMessageEntity::MessageStatus::read) continue;
            const auto author = message->ownerUser();
            if (!author || author->isMe()) continue;
            awaiting.push_back(std::move(message));
        }
        return awaiting;
    };
    auto context = managedObjectContext();
    if (!context || isDeleted()) return inMemory();
    // Not read: a status before or after the read one, or none (a text that names no status
    // counts as not read too). Written as three ranges, each with the conversation, so the
    // store seeks them in its (conversation, status) index instead of testing every message.
    const auto mine =
        key(QVMessageEntity::Keys::ownerConversation).is(std::const_pointer_cast<ManagedObject>(shared_from_this()));
    const auto status = key(QVMessageEntity::Keys::statusRaw);
    const std::string read(rawValue(QVMessageEntity::MessageStatus::read));
    platform::store::FetchRequest request(QVMessageEntity::ENTITY_NAME);
    request.predicate = ((mine && status.isNil()) || (mine && status < read) || (mine && status > read)) && writtenByOthers();
    auto fetched = context->fetch(request);
    if (!fetched.ok()) {
        QVLOG_ERROR("Failed to fetch the messages awaiting read: " + fetched.error().localizedDescription());
        return inMemory();
    }
    return timeOrdered(platform::store::castObjects<QVMessageEntity>(fetched.value()));
}

std::vector<std::shared_ptr<QVMessageEntity>> QVConversationEntity::messagesAwaitingAccept() const {
    using ReportState = QVMessageEntity::ReportState;
    auto context = managedObjectContext();
    if (!context || isDeleted()) {
        std::vector<std::shared_ptr<QVMessageEntity>> awaiting;
        for (auto& message : sortedMessages()) {
            if (message->reportState() == ReportState::awaitingAccept) awaiting.push_back(std::move(message));
        }
        return awaiting;
    }
    // An ACCEPT answered, or one the back end told of itself, moved the message to accepted or
    // further: only messages before that can still owe one. The store seeks them in its
    // (conversation, status) index, so a received message writes no index entry of its own.
    using Status = QVMessageEntity::MessageStatus;
    std::vector<std::string> before;
    for (const auto status : {Status::created, Status::pending, Status::distributed, Status::error}) {
        before.emplace_back(rawValue(status));
    }
    platform::store::FetchRequest request(QVMessageEntity::ENTITY_NAME);
    request.predicate =
        key(QVMessageEntity::Keys::ownerConversation).is(std::const_pointer_cast<ManagedObject>(shared_from_this())) &&
        key(QVMessageEntity::Keys::statusRaw).in(before) &&
        key(QVMessageEntity::Keys::reportState) == std::string(rawValue(ReportState::awaitingAccept));
    auto fetched = context->fetch(request);
    if (!fetched.ok()) {
        QVLOG_ERROR("Failed to fetch the messages awaiting accept: " + fetched.error().localizedDescription());
        return {};
    }
    return timeOrdered(platform::store::castObjects<QVMessageEntity>(fetched.value()));
}

bool QVConversationEntity::hasMessages() const { return toManyCount(Keys::conversationMessages, 1) > 0; }

std::shared_ptr<QVMessageEntity> QVConversationEntity::lastMessageObj() const {
    const auto lastOfPage = [this]() -> std::shared_ptr<QVMessageEntity> {
        const auto count = static_cast<std::int64_t>(conversationMessagesCount());
        if (count == 0) return nullptr;
        auto page = getMessagesPage(count - 1, 1);
        return page.empty() ? nullptr : page.back();
    };
    auto context = managedObjectContext();
    if (!context || isDeleted()) return lastOfPage();
    // The newest time is read through the (conversation, time) index; the messages of that
    // time are then few, and the last of them in the time order (the later row) is the one.
    const auto mine =
        key(QVMessageEntity::Keys::ownerConversation).is(std::const_pointer_cast<ManagedObject>(shared_from_this()));
    platform::store::FetchRequest newest(QVMessageEntity::ENTITY_NAME);
    newest.predicate = mine;
    newest.sortDescriptors = {{QVMessageEntity::Keys::timestamp, false}};
    newest.fetchLimit = 1;
    auto found = context->fetch(newest);
    if (!found.ok()) {
        QVLOG_ERROR("Failed to fetch the newest message: " + found.error().localizedDescription());
        return lastOfPage();
    }
    if (found.value().empty()) return nullptr;
    const auto time = found.value().front()->date(QVMessageEntity::Keys::timestamp);
    // Messages without a time come first in the time order: only when every one lacks it is
    // the newest among them, and the page of the whole order finds it.
    if (!time) return lastOfPage();
    platform::store::FetchRequest sameTime(QVMessageEntity::ENTITY_NAME);
    sameTime.predicate = mine && key(QVMessageEntity::Keys::timestamp) == *time;
    sameTime.sortDescriptors = {{QVMessageEntity::Keys::timestamp, true}};
    auto tied = context->fetch(sameTime);
    if (!tied.ok() || tied.value().empty()) {
        return std::dynamic_pointer_cast<QVMessageEntity>(found.value().front());
    }
    return std::dynamic_pointer_cast<QVMessageEntity>(tied.value().back());
}

std::shared_ptr<QVUserEntity> QVConversationEntity::lastMessageOriginator() const {
    auto last = lastMessageObj();
    return last ? last->ownerUser() : nullptr;
}

std::vector<std::shared_ptr<QVMessageEntity>> QVConversationEntity::getMessagesPage(std::int64_t index,
                                                                                   std::int64_t pageSize) const {
    if (index < 0 || pageSize < 1) return {};
    // The page ends at index, or at the newest message when index lies beyond it.
    const auto window = [&](std::int64_t count) -> std::pair<std::int64_t, std::int64_t> {
        const std::int64_t last = std::min(index, count - 1);
        const std::int64_t first = last - (pageSize - 1) > 0 ? last - (pageSize - 1) : 0;
        return {first, last};
    };
    auto context = managedObjectContext();
    if (!context || isDeleted()) {
        auto sorted = sortedMessages();
        const auto [first, last] = window(static_cast<std::int64_t>(sorted.size()));
        if (last < first) return {};
        return {sorted.begin() + first, sorted.begin() + last + 1};
    }
    // A window of the time order read from the store: only the page's messages are loaded.
    const auto [first, last] = window(static_cast<std::int64_t>(conversationMessagesCount()));
    if (last < first) return {};
    platform::store::FetchRequest request(QVMessageEntity::ENTITY_NAME);
    request.predicate =
        key(QVMessageEntity::Keys::ownerConversation).is(std::const_pointer_cast<ManagedObject>(shared_from_this()));
    request.sortDescriptors = {{QVMessageEntity::Keys::timestamp, true}};
    request.fetchOffset = static_cast<std::size_t>(first);
    request.fetchLimit = static_cast<std::size_t>(last - first + 1);
    auto fetched = context->fetch(request);
    if (!fetched.ok()) {
        QVLOG_ERROR("Failed to fetch a page of messages: " + fetched.error().localizedDescription());
        return {};
    }
    return platform::store::castObjects<QVMessageEntity>(fetched.value());
}

std::string QVConversationEntity::getResolveDateString(Date date) const {
    DateAdditions::FormatterOptions options;
    if (auto format = CoreSettings::shared().qvDateTimeFormat) {
        options.dateFormat = std::move(format);
    } else {
        options.dateStyle = DateAdditions::Style::shortStyle;
        options.timeStyle = DateAdditions::Style::shortStyle;
    }
    return DateAdditions::dateFormatter(options).stringFromDate(date);
}

std::string QVConversationEntity::description() const {
    if (!managedObjectContext() || isDeleted()) return {};
    const auto created = creationDate();
    return "<< UID: " + DebugText::optional(uid()) + ", handlerID: " + handlerId() +
           ", state: " + stateRaw().value_or(std::string()) +
           ", reationDate: " + (created ? DebugText::date(created->timeIntervalSince1970()) : std::string(DebugText::nil)) +
           ", lastMessage: " + lengthOnly(lastMessage()) +
           ", lastReceivedSequence: " + std::to_string(lastReceivedSequence()) +
           ", numberOfMessages: " + std::to_string(conversationMessagesCount()) + " >>";
}

std::string_view QVConversationEntity::caseName(ConversationState value) { return kStateNames.text(value); }
std::string_view QVConversationEntity::caseName(ChatState value) { return kChatStateNames.text(value); }
std::string_view QVConversationEntity::caseName(TTRType value) { return kTTRNames.text(value); }
std::string_view QVConversationEntity::caseName(ActivityState value) { return kActivityNames.text(value); }

std::string_view rawValue(ConversationState value) { return kStateTexts.text(value); }
std::string_view rawValue(ChatState value) { return kChatStateTexts.text(value); }
std::string_view rawValue(TTRType value) { return kTTRTexts.text(value); }
std::string_view rawValue(ActivityState value) { return kActivityTexts.text(value); }

template <>
std::optional<ConversationState> fromRaw<ConversationState>(std::string_view text) {
    return kStateTexts.find(text);
}
template <>
std::optional<ChatState> fromRaw<ChatState>(std::string_view text) {
    return kChatStateTexts.find(text);
}
template <>
std::optional<TTRType> fromRaw<TTRType>(std::string_view text) {
    return kTTRTexts.find(text);
}
template <>
std::optional<ActivityState> fromRaw<ActivityState>(std::string_view text) {
    return kActivityTexts.find(text);
}

bool QVConversationEntity::holdsStateInMemory() const {
    return !delegate.expired() || csatSubmitted || chatState != ChatState::Inactive ||
           !currentlyAcceptedSequences.empty() || activityState_ != ActivityState::InFront;
}

}  // namespace orvanta
